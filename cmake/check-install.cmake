# Installs the build into a scratch prefix and checks that exactly the
# program, its manual page and its documents land there: no library, test
# or benchmark.
# Run as: cmake -DBUILD=... -DPREFIX=... -DEXPECTED="a;b" -P check-install.cmake
# With -DBUILD_TARGET=t, the files named in REMAKE are removed and only the
# target t is built before the install, as scripts/run builds the program
# alone: the install must not depend on what the whole build makes besides.
if(BUILD_TARGET)
  file(REMOVE ${REMAKE})
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${BUILD_TARGET}
    RESULT_VARIABLE rc
    OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --build ${BUILD} --target ${BUILD_TARGET} failed (status ${rc}):\n${out}")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (status ${rc}):\n${out}")
endif()
file(GLOB_RECURSE got RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT got)
set(want ${EXPECTED})
list(SORT want)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "installed: ${got}\nexpected:  ${want}")
endif()
foreach(f IN LISTS got)
  if(f MATCHES "^${BINDIR}/" AND NOT IS_DIRECTORY ${PREFIX}/${f})
    execute_process(COMMAND ${PREFIX}/${f} /? RESULT_VARIABLE run OUTPUT_QUIET ERROR_QUIET)
    if(NOT run EQUAL 0)
      message(FATAL_ERROR "the installed ${f} /? ended with status ${run}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
