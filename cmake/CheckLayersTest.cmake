# The layer check (CheckLayers.cmake) on small src/ trees of one file each:
# it must name the one include of a case that breaks the layers and no
# other, and pass a file whose includes all keep them.  Run as
#   cmake -DCHECK=<CheckLayers.cmake> -DWORK=<a scratch folder> -P cmake/CheckLayersTest.cmake
#
# Each case: the file, the includes it may have, and the one it may not
# ("-": none, the check passes).  The include that breaks a rule is written
# with blanks around the "#", which the check reads as well.
set(cases
  "platform/up.h     platform/platform.h,crccore/crc32.h          crc/crc32shr.h"
  "crccore/up.cpp    crccore/crc32.h                              platform/platform.h"
  "info/up.cpp       info/tree.h,run/run.h,walkdir/walk_service.h shell/settings.h"
  "shell/up.cpp      shell/settings.h,dff/dff.h,info/walk.h       -"
  # A mode includes no other mode but the tree builder.
  "scan/up.cpp       info/tree.h,run/run.h,report/report.h        dff/dff.h"
  "dff/up.cpp        info/tree.h,paths/paths.h                    info/walk.h"
  "check/up.cpp      sfv/sfv.h,walkdir/walk_service.h             testmode/testmode.h"
  # The run context includes no mode (the modes use it).
  "run/up.cpp        report/report.h,catalogue/catalogue.h        scan/scan.h"
  # The services form no loop.
  "table/up.h        platform/platform.h                          report/report.h"
  "paths/up.cpp      table/table.h                                walkdir/walk_service.h"
  "sfv/up.cpp        platform/platform.h,crccore/crc32.h          table/table.h"
  "crc/up.cpp        crccore/crc32.h,platform/platform.h          catalogue/catalogue.h"
  "catalogue/up.cpp  table/table.h,crccore/crc32.h                crc/crc32shr.h"
  "report/up.cpp     sfv/sfv.h,catalogue/catalogue.h,table/table.h run/run.h"
  "walkdir/up.cpp    crc/crc32shr.h,paths/paths.h,table/table.h   info/tree.h"
  # A folder no rule names.
  "newlayer/up.h     platform/platform.h                          newlayer/"
)

if(NOT CHECK OR NOT WORK)
  message(FATAL_ERROR "CheckLayersTest: give -DCHECK=<CheckLayers.cmake> -DWORK=<a scratch folder>")
endif()

set(failed "")
set(n 0)
foreach(c IN LISTS cases)
  separate_arguments(words UNIX_COMMAND "${c}")
  list(GET words 0 file)
  list(GET words 1 good)
  list(GET words 2 bad)
  math(EXPR n "${n} + 1")
  set(src "${WORK}/case${n}/src")
  file(REMOVE_RECURSE "${WORK}/case${n}")
  string(REPLACE "," ";" good "${good}")
  set(text "")
  foreach(inc IN LISTS good)
    string(APPEND text "#include \"${inc}\"\n")
  endforeach()
  if(NOT bad STREQUAL "-" AND NOT bad MATCHES "/$")
    string(APPEND text "  #  include \"${bad}\"  // breaks a rule\n")
  endif()
  file(WRITE "${src}/${file}" "${text}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSRC=${src} -P "${CHECK}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX MATCHALL "[^\n ]+ includes [^\n ]+ \\(rule:|[^\n ]+ is a folder no rule names"
         said "${out}")
  if(bad STREQUAL "-")
    set(want "")
  elseif(bad MATCHES "/$")
    set(want "${bad} is a folder no rule names")
  else()
    set(want "${file} includes ${bad} (rule:")
  endif()
  set(passed FALSE)
  if(rc EQUAL 0)
    set(passed TRUE)
  endif()
  set(should_pass FALSE)
  if(want STREQUAL "")
    set(should_pass TRUE)
  endif()
  if(NOT "${said}" STREQUAL "${want}" OR NOT passed STREQUAL should_pass)
    string(APPEND failed "${file}: the check should name \"${want}\" alone:\n${out}\n")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
if(failed)
  message(FATAL_ERROR "The layer check missed:\n${failed}")
endif()
message(STATUS "The layer check named every include that breaks the layers, and no other.")
