# Writes the build identifier source when it changed: the program version and
# the commit it was built from. Run at every build, so the text follows the
# checkout without a new configure; an unchanged text leaves the file alone
# and nothing recompiles.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
endif()
set(text "corvin-v${VERSION} ${commit}")
set(body "// Generated at build time by build_id.cmake.\n#include \"host/user_data/settings/settings_file.h\"\n\nconst char* build_identifier() { return \"${text}\"; }\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL body)
  file(WRITE "${OUT}" "${body}")
endif()
