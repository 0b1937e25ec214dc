# Refuses a source of a muxer library that includes a folder or a library
# above its own (see muxer/CMakeLists.txt), an application library's source that
# names a window (see app/CMakeLists.txt), and a window that includes one of a
# family above its own (see app/ui/CMakeLists.txt): FILES ('|'-separated),
# FORBIDDEN (a regular expression over an include line), STAMP (touched when all
# pass), FENCE (the fence's name in the message; the muxer's when unset).
string(REPLACE "|" ";" files "${FILES}")
set(found "")
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^#include ")
  foreach(line ${lines})
    if(line MATCHES "${FORBIDDEN}")
      string(APPEND found "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()
if(NOT FENCE)
  set(FENCE "the muxer's fence")
endif()
if(found)
  message(FATAL_ERROR "An include across ${FENCE}:${found}")
endif()
file(TOUCH ${STAMP})
