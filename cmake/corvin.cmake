# Build helpers shared by every component.

option(CV_WERROR "Treat warnings as errors" OFF)
set(CV_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (address+undefined) or 'thread'")
set_property(CACHE CV_SANITIZE PROPERTY STRINGS "" address thread)

# Floating point must be exact and repeatable: no contraction into fused
# multiply-adds, no fast-math, no host-specific instruction sets.
add_compile_options(-Wall -Wextra -ffp-contract=off)
if(CV_WERROR)
  add_compile_options(-Werror)
endif()

if(CV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The sanitizer's instrumentation hides from GCC's flow analysis that
  # libstdc++'s std::regex and std::function initialise their members: it
  # warns "may be used uninitialized" inside those headers only.
  add_compile_options(-Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
elseif(CV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT CV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CV_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Fuzz targets for libFuzzer (tests/fuzz, scripts/fuzz.sh): a clang build
# whose code carries libFuzzer's coverage and the address and
# undefined-behaviour sanitizers; only the fuzz_* programs link libFuzzer.
option(CV_FUZZ "Build the libFuzzer fuzz targets (clang only)" OFF)
if(CV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CV_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Linking is a large share of a clean build (well over a hundred test and
# benchmark programs over the same big archives): LLVM's linker does it in
# about half the time of the default one, where it is installed.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" CV_HAVE_LLD)
if(CV_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
# Components that need further packages find them with GLOBAL, so that their
# tests in another folder see the same imported targets.

# Adds every direct subfolder of DIR that has a CMakeLists.txt.
function(cv_add_component_dirs dir)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# Library files are compiled in batches as the test programs' are: a file's
# own code is small next to the project and standard headers it parses, and
# a batch parses them once. OFF compiles every file on its own (quicker to
# rebuild after editing one file; scripts/unity_check.py compares the two).
option(CV_UNITY "Compile the libraries' files in batches" ON)
set(CV_UNITY_BATCH 8 CACHE STRING "Files per batch of a library")

# cv_component(name SOURCES ... [DEPS ...] [ROUNDING_MATH] [OBJECT] [SEPARATE_FILES])
# A static library cv_<name>; its public include root is src/, so code
# includes "core/v60/v60.h" and the like. OBJECT makes it an object library
# instead, whose objects every program linking it keeps whole: for code that
# only static initialisers reach (game registrations), which an archive
# would leave out. SEPARATE_FILES compiles each file on its own (for files
# whose file-local names clash).
function(cv_component name)
  cmake_parse_arguments(arg "ROUNDING_MATH;OBJECT;SEPARATE_FILES" "" "SOURCES;DEPS" ${ARGN})
  if(arg_OBJECT)
    add_library(cv_${name} OBJECT ${arg_SOURCES})
  else()
    add_library(cv_${name} STATIC ${arg_SOURCES})
  endif()
  target_include_directories(cv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(cv_${name} PRIVATE ${cv_debug_info})
  if(CV_UNITY AND NOT arg_SEPARATE_FILES)
    set_target_properties(cv_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CV_UNITY_BATCH})
    # Inside a batch each file counts as an included one, so GCC would warn
    # about every member of a type in an anonymous namespace.
    target_compile_options(cv_${name} PRIVATE -Wno-subobject-linkage)
  endif()
  if(arg_DEPS)
    target_link_libraries(cv_${name} PUBLIC ${arg_DEPS})
  endif()
  if(arg_ROUNDING_MATH)
    # Code that switches the FPU rounding mode must not have its arithmetic
    # folded or moved across the switch.
    target_compile_options(cv_${name} PRIVATE -frounding-math)
  endif()
endfunction()

# Libraries, test programs and benchmarks carry line tables only (enough
# for backtraces and stepping by line) unless asked for full debug
# information: variable locations in optimised code cost about a third of
# each file's compile time, and a clean build must stay quick.
option(CV_FULL_DEBUG "Full debug information (variables, types) in every library and program" OFF)
option(CV_TEST_FULL_DEBUG "The same as CV_FULL_DEBUG (its former name)" OFF)
set(cv_debug_info "")
if(NOT CV_FULL_DEBUG AND NOT CV_TEST_FULL_DEBUG)
  set(cv_debug_info "$<$<CONFIG:RelWithDebInfo>:-g1>")
endif()

# One precompiled header for every test program: GoogleTest and the standard
# headers the tests use most. Parsing them is a large share of each test
# file's compile time, and building the header once and sharing it beats
# one per program. A program whose compile options or definitions differ
# (-frounding-math) cannot share it and parses the headers itself.
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/cv_test_pch.cpp"
     CONTENT "// Builds the test programs' shared precompiled header.\n")
add_library(cv_test_pch OBJECT "${CMAKE_BINARY_DIR}/cv_test_pch.cpp")
target_link_libraries(cv_test_pch PRIVATE GTest::gtest GTest::gmock)
# Test code is checked, not timed: -O1 compiles it about a fifth faster than
# -O2 while the libraries it drives keep their full optimisation. The shared
# precompiled header must be built with the same level as the tests using it.
set(cv_test_optimise -O1)
target_compile_options(cv_test_pch PRIVATE ${cv_debug_info} ${cv_test_optimise})
target_precompile_headers(cv_test_pch PRIVATE
  <gtest/gtest.h>
  <algorithm> <array> <cmath> <cstdint> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <optional> <random> <set> <sstream> <string>
  <string_view> <thread> <vector>)

# cv_sanitizer_defaults(target)
# In a sanitizer build, gives a program that the suite runs the defaults of
# tests/support/sanitizer_defaults.cpp: system libraries' own findings left
# unreported, and every opened library kept loaded. Outside a sanitizer
# build it does nothing.
function(cv_sanitizer_defaults target)
  if(CV_SANITIZE)
    set(defaults ${PROJECT_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp)
    target_sources(${target} PRIVATE ${defaults})
    set_source_files_properties(${defaults} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# cv_test(name SOURCES ... [DEPS ...] [LABELS ...] [ROUNDING_MATH] [SEPARATE_FILES])
# A GoogleTest program registered test by test with CTest. SEPARATE_FILES
# compiles each file on its own (for files whose file-local names clash).
function(cv_test name)
  cmake_parse_arguments(arg "ROUNDING_MATH;SEPARATE_FILES" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(test_${name} ${arg_SOURCES})
  # A test program's files are compiled together in batches: each file's
  # own code is small next to the project and library headers it parses,
  # and a batch parses them once.
  if(NOT arg_SEPARATE_FILES)
    set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # Inside a batch each file counts as an included one, so GCC would warn
    # about every fixture type in an anonymous namespace.
    target_compile_options(test_${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_link_libraries(test_${name} PRIVATE cv_test_support ${arg_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  cv_sanitizer_defaults(test_${name})
  target_compile_options(test_${name} PRIVATE ${cv_debug_info} ${cv_test_optimise})
  if(arg_ROUNDING_MATH)
    target_compile_options(test_${name} PRIVATE -frounding-math)
  else()
    target_precompile_headers(test_${name} REUSE_FROM cv_test_pch)
    # GCC 12 drops the standard library's own diagnostic pragmas from a
    # precompiled header, so its known false alarms in std::string
    # concatenation come back; the library code keeps these checks.
    target_compile_options(test_${name} PRIVATE
      $<$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>:-Wno-array-bounds$<SEMICOLON>-Wno-stringop-overflow$<SEMICOLON>-Wno-stringop-overread>)
  endif()
  set(props "")
  if(arg_LABELS)
    set(props PROPERTIES LABELS "${arg_LABELS}")
  endif()
  # The ctest names are gtest's own: a parameter's printed value would bring
  # pointers and raw bytes into them, which change from one build to the next.
  # Every parameterised suite names its cases instead (tests/support/param_name.h).
  gtest_discover_tests(test_${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${props})
endfunction()

# cv_bench(name SOURCES ... [DEPS ...])
# A Google Benchmark program. It is built always and run by hand for the
# figures; the suite runs it briefly so it cannot rot.
function(cv_bench name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${arg_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${arg_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_compile_options(bench_${name} PRIVATE ${cv_debug_info})
  cv_sanitizer_defaults(bench_${name})
  add_test(NAME bench_smoke.${name}
           COMMAND bench_${name} --benchmark_min_time=0.01 --benchmark_repetitions=1)
  set_tests_properties(bench_smoke.${name} PROPERTIES LABELS bench_smoke)
endfunction()
