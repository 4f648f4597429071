# Fails when an include line breaks the layers: run as
#   cmake -DSRC=<the src folder> -P cmake/CheckLayers.cmake
# Each rule names folders of src/ (comma-separated; "!a,b" for every
# folder but a and b), "only" or "never", and the include paths (as
# written in `#include "..."`, from src/) that their files may, or may
# not, begin with.  One line adds a rule.
set(rules
  # files in              kind   include paths
  "platform               only   platform/ crccore/"
  "crccore                only   crccore/"
  "!shell                 never  shell/"
  "catalogue,crc,paths,report,sfv,table,walkdir  never  run/ walk/ scan/ dff/ testmode/ check/"
)

if(NOT SRC)
  message(FATAL_ERROR "CheckLayers: give -DSRC=<the src folder>")
endif()

set(faults "")
foreach(rule IN LISTS rules)
  separate_arguments(words UNIX_COMMAND "${rule}")
  list(POP_FRONT words folders kind)
  if(NOT kind MATCHES "^(only|never)$" OR NOT words)
    message(FATAL_ERROR "CheckLayers: a rule is malformed: ${rule}")
  endif()
  string(REPLACE "," ";" folders "${folders}")
  if(folders MATCHES "^!")
    string(SUBSTRING "${folders}" 1 -1 left_out)
    file(GLOB entries RELATIVE "${SRC}" "${SRC}/*")
    list(SORT entries)
    set(folders "")
    foreach(entry IN LISTS entries)
      list(FIND left_out "${entry}" at)
      if(IS_DIRECTORY "${SRC}/${entry}" AND at EQUAL -1)
        list(APPEND folders "${entry}")
      endif()
    endforeach()
  endif()
  list(JOIN words " " shown)
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/${folder}/*.h" "${SRC}/${folder}/*.cpp")
    foreach(file IN LISTS files)
      file(STRINGS "${SRC}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" inc "${line}")
        set(matched FALSE)
        foreach(prefix IN LISTS words)
          string(FIND "${inc}" "${prefix}" at)
          if(at EQUAL 0)
            set(matched TRUE)
          endif()
        endforeach()
        if((kind STREQUAL "only" AND NOT matched) OR (kind STREQUAL "never" AND matched))
          string(APPEND faults "  ${file} includes ${inc} (rule: ${folder} ${kind} ${shown})\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that break the layers (docs/architecture.md):\n${faults}")
endif()
message(STATUS "The includes keep the layers.")
