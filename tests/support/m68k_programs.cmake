# cv_m68k_programs(target file.s ...)
# Assembles 68000 programs with the Debian m68k cross binutils (an outside
# assembler) when `target` (a test or benchmark executable, say
# test_sound_board) is built: each source becomes a flat image loaded at
# address 0 (vectors first). The program finds <file>.bin in the folder
# named by its M68K_PROGRAMS definition (see m68k_program.h).
function(cv_m68k_programs name)
  find_program(CV_M68K_AS m68k-linux-gnu-as REQUIRED)
  find_program(CV_M68K_LD m68k-linux-gnu-ld REQUIRED)
  find_program(CV_M68K_OBJCOPY m68k-linux-gnu-objcopy REQUIRED)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/m68k_programs_${name})
  set(outputs "")
  foreach(src IN LISTS ARGN)
    get_filename_component(base ${src} NAME_WE)
    set(obj ${outdir}/${base}.o)
    set(elf ${outdir}/${base}.elf)
    set(out ${outdir}/${base}.bin)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
      COMMAND ${CV_M68K_AS} -m68000 -o ${obj} ${CMAKE_CURRENT_SOURCE_DIR}/${src}
      COMMAND ${CV_M68K_LD} -Ttext=0 -e 0 -o ${elf} ${obj}
      COMMAND ${CV_M68K_OBJCOPY} -O binary ${elf} ${out}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${src}
      COMMENT "m68k-linux-gnu-as ${src}" VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${name}_m68k_programs DEPENDS ${outputs})
  add_dependencies(${name} ${name}_m68k_programs)
  target_compile_definitions(${name} PRIVATE M68K_PROGRAMS="${outdir}")
endfunction()
