# Checks that a Windows executable carries, among its resources, the manifest
# that makes UTF-8 its code page.
#   cmake -DOBJCOPY=... -DEXE=... -DSECTION=scratch-file -P check_manifest.cmake
execute_process(COMMAND ${OBJCOPY} -O binary --only-section=.rsrc ${EXE} ${SECTION} RESULT_VARIABLE failed)
if(failed OR NOT EXISTS ${SECTION})
  message(FATAL_ERROR "${EXE} has no resources to read")
endif()
file(READ ${SECTION} resources)
string(REGEX MATCH "<activeCodePage[^>]*>UTF-8</activeCodePage>" setting "${resources}")
if(NOT setting)
  message(FATAL_ERROR "${EXE} declares no UTF-8 code page in its resources")
endif()
string(FIND "${resources}" "<assembly" assembly)
if(assembly EQUAL -1)
  message(FATAL_ERROR "the setting in ${EXE} is not in a manifest")
endif()
message(STATUS "${EXE}: ${setting}")
