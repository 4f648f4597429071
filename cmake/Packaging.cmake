# Installing and shipping TALVEN: `cmake --install` puts the program and its
# manual page in the usual places; CPack turns the same install into a Debian
# package on Linux and a zip on Windows. Nothing else is installed: the static
# library, the tests and the benchmarks stay in the build tree.
include(GNUInstallDirs)

# The program's own version, as its banner and catalogue header show it.
set(TALVEN_VERSION 1.05a)

if(WIN32)
  # A zip is unpacked into a folder of its own: the program and its README
  # stand at the top of it, as Windows users look for them.
  install(TARGETS talven RUNTIME DESTINATION .)
  install(FILES packaging/README-windows.txt DESTINATION .)
else()
  install(TARGETS talven RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Debian ships manual pages compressed; man reads both forms.
  find_program(TALVEN_GZIP gzip)
  if(TALVEN_GZIP)
    set(TALVEN_MAN_GZ ${CMAKE_CURRENT_BINARY_DIR}/talven.1.gz)
    add_custom_command(
      OUTPUT ${TALVEN_MAN_GZ}
      COMMAND ${TALVEN_GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/talven.1 > ${TALVEN_MAN_GZ}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/talven.1
      COMMENT "Compressing the manual page"
      VERBATIM)
    add_custom_target(talven_man ALL DEPENDS ${TALVEN_MAN_GZ})
    # Whatever builds the program makes its page too (scripts/run builds the
    # target talven alone), so that `cmake --install` finds both.
    add_dependencies(talven talven_man)
    install(FILES ${TALVEN_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set(TALVEN_MAN_INSTALLED ${CMAKE_INSTALL_MANDIR}/man1/talven.1.gz)
  else()
    install(FILES talven.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set(TALVEN_MAN_INSTALLED ${CMAKE_INSTALL_MANDIR}/man1/talven.1)
  endif()

  # share/doc/talven: the copyright file, the changelog (compressed, as
  # Debian ships it) and the documents a user reads.
  set(TALVEN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/talven)
  set(TALVEN_DOC_FILES packaging/copyright README.md docs/json.md docs/catalogue.md)
  install(FILES ${TALVEN_DOC_FILES} DESTINATION ${TALVEN_DOC_DIR})
  if(TALVEN_GZIP)
    set(TALVEN_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    add_custom_command(
      OUTPUT ${TALVEN_CHANGELOG_GZ}
      COMMAND ${TALVEN_GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${TALVEN_CHANGELOG_GZ}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
      COMMENT "Compressing the changelog"
      VERBATIM)
    add_custom_target(talven_changelog ALL DEPENDS ${TALVEN_CHANGELOG_GZ})
    add_dependencies(talven talven_changelog)
    install(FILES ${TALVEN_CHANGELOG_GZ} DESTINATION ${TALVEN_DOC_DIR})
    set(TALVEN_CHANGELOG_INSTALLED ${TALVEN_DOC_DIR}/changelog.gz)
  else()
    install(FILES packaging/changelog DESTINATION ${TALVEN_DOC_DIR})
    set(TALVEN_CHANGELOG_INSTALLED ${TALVEN_DOC_DIR}/changelog)
  endif()
  set(TALVEN_INSTALLED ${CMAKE_INSTALL_BINDIR}/talven ${TALVEN_MAN_INSTALLED}
      ${TALVEN_CHANGELOG_INSTALLED})
  foreach(f IN LISTS TALVEN_DOC_FILES)
    get_filename_component(name ${f} NAME)
    list(APPEND TALVEN_INSTALLED ${TALVEN_DOC_DIR}/${name})
  endforeach()
  string(REPLACE ";" "\\;" TALVEN_INSTALLED_ARG "${TALVEN_INSTALLED}")

  if(TALVEN_TESTS)
    # After the whole build (scripts/test), and after a build of the program
    # alone, its generated files removed first (scripts/run).  Both use the
    # build tree's install, one at a time.
    add_test(NAME install_layout
      COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
        -DPREFIX=${CMAKE_BINARY_DIR}/install-check -DBINDIR=${CMAKE_INSTALL_BINDIR}
        "-DEXPECTED=${TALVEN_INSTALLED_ARG}"
        -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check-install.cmake)
    add_test(NAME install_layout_program_only
      COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
        -DPREFIX=${CMAKE_BINARY_DIR}/install-check-program -DBINDIR=${CMAKE_INSTALL_BINDIR}
        "-DEXPECTED=${TALVEN_INSTALLED_ARG}"
        -DBUILD_TARGET=talven "-DREMAKE=${TALVEN_MAN_GZ}\;${TALVEN_CHANGELOG_GZ}"
        -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check-install.cmake)
    # The Debian package made from this build: what it holds, and lintian's
    # verdict where lintian is installed (scripts/deps --test installs it).
    find_program(TALVEN_DPKG_DEB dpkg-deb)
    find_program(TALVEN_LINTIAN lintian)
    set(package_test "")
    if(TALVEN_DPKG_DEB)
      add_test(NAME package_contents
        COMMAND ${CMAKE_COMMAND} -DCPACK=${CMAKE_CPACK_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
          -DOUT=${CMAKE_BINARY_DIR}/package-check -DDPKG_DEB=${TALVEN_DPKG_DEB}
          -DLINTIAN=${TALVEN_LINTIAN} -DGZIP=${TALVEN_GZIP}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check-package.cmake)
      set(package_test package_contents)
    endif()
    set_tests_properties(install_layout install_layout_program_only ${package_test}
      PROPERTIES RESOURCE_LOCK talven_build_install)
    find_program(TALVEN_GROFF groff)
    if(TALVEN_GROFF)
      add_test(NAME manpage
        COMMAND ${CMAKE_COMMAND} -DGROFF=${TALVEN_GROFF}
          -DMANPAGE=${CMAKE_CURRENT_SOURCE_DIR}/talven.1
          -DUSAGE=${CMAKE_CURRENT_SOURCE_DIR}/src/shell/help.cpp
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/check-manpage.cmake)
    endif()
  endif()
endif()

set(CPACK_PACKAGE_NAME talven)
set(CPACK_PACKAGE_VERSION ${TALVEN_VERSION})
set(CPACK_PACKAGE_VENDOR "TALVEN developers")
set(CPACK_PACKAGE_CONTACT "TALVEN developers <talven-support@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "CRC-32 lister, change checker and duplicate finder with a DOS face")
# Lines of at most 72 characters, as Debian's control files keep them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "TALVEN computes the CRC-32 of files and with it lists a directory tree\n"
  "with size, date, time, attributes and checksum; keeps a catalogue of a\n"
  "tree and reports on every later run which files changed, appeared or\n"
  "vanished; finds duplicate files; and prints a stored catalogue.\n"
  "It was designed for MS-DOS and keeps that face: reports show drive\n"
  "letters, backslashes, 8.3 names and DOS attributes.")
set(CPACK_STRIP_FILES ON)
# Source packages are made from the repository, not from here.
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME talven-${TALVEN_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps names the libraries the binary links (libdeflate0 among
  # them when the fast kernel was found); without it they are named by hand.
  # libcrypto (SHA-256, /c) is loaded, not linked, so no tool finds it:
  # libssl3 is named here, and CPack adds what dpkg-shlibdeps finds.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3 (>= 3.0.0)")
  find_program(TALVEN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(TALVEN_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    # The C++ runtime only where it is not linked in (TALVEN_STATIC_RUNTIME).
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libssl3 (>= 3.0.0)")
    if(NOT TALVEN_STATIC_RUNTIME OR TALVEN_SANITIZE OR TALVEN_TSAN)
      string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libgcc-s1, libstdc++6")
    endif()
    if(LIBDEFLATE_LIBRARY)
      string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libdeflate0")
    endif()
  endif()
endif()

include(CPack)
