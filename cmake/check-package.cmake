# Makes the Debian package from the build tree into a scratch directory and
# checks what it holds: the program, its manual page and share/doc/talven
# with the copyright file (machine-readable), the changelog and the
# documents; where lintian is installed, that it finds no error.
# Run as: cmake -DCPACK=... -DBUILD=... -DOUT=... -DDPKG_DEB=... [-DLINTIAN=...] [-DGZIP=...]
#   -P check-package.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(
  COMMAND ${CPACK} -G DEB -B ${OUT} --config ${BUILD}/CPackConfig.cmake
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
file(GLOB debs ${OUT}/*.deb)
list(LENGTH debs n)
if(NOT rc EQUAL 0 OR NOT n EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB (status ${rc}) made ${n} packages:\n${out}")
endif()
list(GET debs 0 deb)

execute_process(COMMAND ${DPKG_DEB} -c ${deb} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c ${deb} failed (status ${rc})")
endif()
set(doc ./usr/share/doc/talven)
foreach(want ./usr/bin/talven ./usr/share/man/man1/talven.1.gz ${doc}/copyright
        ${doc}/changelog.gz ${doc}/README.md ${doc}/json.md ${doc}/catalogue.md)
  string(REPLACE "." "\\." pattern "${want}")
  if(NOT listing MATCHES " ${pattern}\n")
    message(FATAL_ERROR "the package lacks ${want}:\n${listing}")
  endif()
endforeach()

set(root ${OUT}/root)
execute_process(COMMAND ${DPKG_DEB} -x ${deb} ${root} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x ${deb} failed (status ${rc})")
endif()
file(READ ${root}/usr/share/doc/talven/copyright copyright)
if(NOT copyright MATCHES "^Format: https://www\\.debian\\.org/doc/packaging-manuals/copyright-format/1\\.0/\n"
   OR NOT copyright MATCHES "\nFiles: \\*\nCopyright: [^\n]+\nLicense: [^\n]+\n")
  message(FATAL_ERROR "the copyright file is not machine-readable:\n${copyright}")
endif()
if(GZIP)
  execute_process(COMMAND ${GZIP} -dc ${root}/usr/share/doc/talven/changelog.gz
    OUTPUT_VARIABLE changelog RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT changelog MATCHES "^talven \\([^)]+\\) [a-z]+; urgency=[a-z]+\n"
     OR NOT changelog MATCHES "\n -- [^<\n]+ <[^>\n]+>  [A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9]+ [0-9:]+ [-+][0-9]+\n")
    message(FATAL_ERROR "changelog.gz is no Debian changelog (status ${rc}):\n${changelog}")
  endif()
endif()

if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error ${deb}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lintian found errors in ${deb} (status ${rc}):\n${out}${err}")
  endif()
  message(STATUS "lintian: no error\n${out}")
else()
  message(STATUS "lintian not installed: the package's contents alone checked")
endif()
file(REMOVE_RECURSE ${OUT})
