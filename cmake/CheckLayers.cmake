# Fails when an include line breaks the layers of docs/architecture.md: run as
#   cmake -DSRC=<the src folder> -P cmake/CheckLayers.cmake
# Each rule names folders of src/ (comma-separated), "only" and the include
# paths (as written in `#include "..."`, from src/) that their files may
# use, or "any" (the shell, which may use everything).  A path ending in
# "/" stands for a folder, any other for one file.  Every folder of src/
# has a rule, so that a new one is given its place.  One line adds a rule.
set(below "platform/ crccore/")
set(services "table/ crc/ sfv/ paths/ catalogue/ report/ walkdir/")
set(rules
  # files in   kind   include paths
  "crccore     only   crccore/"
  "platform    only   ${below}"
  # The services: each only those it is written to use, so that they form
  # no loop.
  "table       only   table/ ${below}"
  "crc         only   crc/ ${below}"
  "sfv         only   sfv/ ${below}"
  "paths       only   paths/ table/ ${below}"
  "catalogue   only   catalogue/ table/ ${below}"
  "report      only   report/ table/ catalogue/ sfv/ ${below}"
  "walkdir     only   walkdir/ table/ paths/ crc/ ${below}"
  # The run context: the services whose values it owns, and the catalogue.
  "run         only   run/ table/ report/ walkdir/ catalogue/ ${below}"
  # The modes: of each other only the tree builder.
  "info        only   info/ run/ ${services} ${below}"
  "scan        only   scan/ info/tree.h run/ ${services} ${below}"
  "dff         only   dff/ info/tree.h run/ ${services} ${below}"
  "testmode    only   testmode/ info/tree.h run/ ${services} ${below}"
  "check       only   check/ info/tree.h run/ ${services} ${below}"
  "shell       any"
)

if(NOT SRC)
  message(FATAL_ERROR "CheckLayers: give -DSRC=<the src folder>")
endif()

# True in ${out} when the include path `inc` is one of `allowed`.
function(layers_allows out inc allowed)
  foreach(path IN LISTS allowed)
    if(path MATCHES "/$")
      string(FIND "${inc}" "${path}" at)
      if(at EQUAL 0)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    elseif(inc STREQUAL path)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

set(faults "")
set(named "")
foreach(rule IN LISTS rules)
  separate_arguments(words UNIX_COMMAND "${rule}")
  list(POP_FRONT words folders kind)
  if(NOT (kind STREQUAL "only" AND words) AND NOT (kind STREQUAL "any" AND NOT words))
    message(FATAL_ERROR "CheckLayers: a rule is malformed: ${rule}")
  endif()
  string(REPLACE "," ";" folders "${folders}")
  list(APPEND named ${folders})
  if(kind STREQUAL "any")
    continue()
  endif()
  list(JOIN words " " shown)
  foreach(folder IN LISTS folders)
    file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/${folder}/*.h" "${SRC}/${folder}/*.cpp")
    foreach(file IN LISTS files)
      file(STRINGS "${SRC}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" inc "${line}")
        layers_allows(allowed "${inc}" "${words}")
        if(NOT allowed)
          string(APPEND faults "  ${file} includes ${inc} (rule: ${folder} only ${shown})\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

file(GLOB entries RELATIVE "${SRC}" "${SRC}/*")
list(SORT entries)
foreach(entry IN LISTS entries)
  list(FIND named "${entry}" at)
  if(IS_DIRECTORY "${SRC}/${entry}" AND at EQUAL -1)
    string(APPEND faults "  ${entry}/ is a folder no rule names\n")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that break the layers (docs/architecture.md):\n${faults}")
endif()
message(STATUS "The includes keep the layers.")
