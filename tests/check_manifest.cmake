# Checks that a Windows executable carries, among its resources, the manifest
# that makes UTF-8 its code page.
#   cmake -DOBJCOPY=... -DEXE=... -DSECTION=scratch-file -P check_manifest.cmake
cmake_policy(VERSION 3.20)
file(REMOVE ${SECTION})
execute_process(COMMAND ${OBJCOPY} -O binary --only-section=.rsrc ${EXE} ${SECTION} RESULT_VARIABLE failed)
if(failed OR NOT EXISTS ${SECTION})
  message(FATAL_ERROR "${EXE} has no resources to read")
endif()
# The text lines of the resource section: the manifest is plain XML there.
file(STRINGS ${SECTION} setting REGEX "<activeCodePage[^>]*>UTF-8</activeCodePage>")
file(STRINGS ${SECTION} assembly REGEX "<assembly ")
if(NOT setting)
  message(FATAL_ERROR "${EXE} declares no UTF-8 code page in its resources")
endif()
if(NOT assembly)
  message(FATAL_ERROR "the setting in ${EXE} is not in a manifest")
endif()
message(STATUS "${EXE}: ${setting}")
