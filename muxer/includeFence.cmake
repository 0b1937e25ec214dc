# Refuses a source of a muxer library that includes a folder or a library
# above its own (see muxer/CMakeLists.txt): FILES ('|'-separated), FORBIDDEN
# (a regular expression over an include line), STAMP (touched when all pass).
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
if(found)
  message(FATAL_ERROR "An include across the muxer's fence:${found}")
endif()
file(TOUCH ${STAMP})
