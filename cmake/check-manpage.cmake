# Checks the manual page: groff formats it without a warning, and every
# switch of the usage text has an entry under OPTIONS, so that a switch added
# to the program cannot go undocumented.
# Run as: cmake -DGROFF=... -DMANPAGE=.../talven.1 -DUSAGE=.../help.cpp -P check-manpage.cmake
execute_process(
  COMMAND ${GROFF} -man -Tutf8 -ww -z ${MANPAGE}
  RESULT_VARIABLE rc
  ERROR_VARIABLE warnings)
if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff on ${MANPAGE} (status ${rc}):\n${warnings}")
endif()

file(READ ${MANPAGE} page)
file(STRINGS ${USAGE} lines REGEX "^ *\"    /[a-z?]+")
set(switches "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "\"    (/[a-z?]+)" _ "${line}")
  list(APPEND switches ${CMAKE_MATCH_1})
endforeach()
list(LENGTH switches n)
if(n EQUAL 0)
  message(FATAL_ERROR "no switch found in the usage text ${USAGE}")
endif()
set(missing "")
foreach(sw IN LISTS switches)
  # An option entry is a tag line such as ".B /ms", ".BI /fc file" or
  # ".BR /fl [...]".
  string(REPLACE "?" "\\?" pattern "${sw}")
  if(NOT page MATCHES "\n\\.B[IR]? ${pattern}[ \n]")
    list(APPEND missing ${sw})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "switches of the usage text without an entry in ${MANPAGE}: ${missing}")
endif()
