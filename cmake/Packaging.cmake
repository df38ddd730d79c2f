# Installation (cmake --install, GNU directory layout, DESTDIR and --prefix
# honoured) and the Debian package (cpack -G DEB, or the `package` target,
# from the release build).
#
# What goes where:
#   bin/                        nomalo, kelbrin
#   share/man/man1/             their manual pages, in French
#   share/man/en/man1/          the English manual pages
#   share/doc/nomalo-kelbrin/   README.md and LICENSE; in the package,
#                               copyright and changelog.Debian.gz instead of
#                               LICENSE, as Debian lays a package's doc out
#
# The programs are installed unstripped: their error reports read the debug
# line information of the program's own file (routine, line and source file
# of every frame), which stripping would remove.
include(GNUInstallDirs)

set(CONSOLE_PACKAGE_NAME nomalo-kelbrin)
set(CONSOLE_PACKAGE_MAINTAINER "The nomalo and kelbrin developers <nomalo-kelbrin@example.org>"
  CACHE STRING "Maintainer field of the Debian package: name <e-mail>")
set(CONSOLE_PACKAGE_DATE "Tue, 22 Dec 2026 00:00:00 +0000"
  CACHE STRING "Date of the release, RFC 5322 form, for the package's changelog")

# The doc directory is named after the package, not the CMake project,
# unless the user chose one.
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CONSOLE_PACKAGE_NAME}")
endif()

install(TARGETS nomalo kelbrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

# Manual pages and the changelog, compressed the way Debian ships them:
# gzip -9 without the name and time stamp, so that the result depends on the
# text alone. Without gzip the pages are installed as they are.
find_program(CONSOLE_GZIP gzip)
set(_console_man_sources
  docs/man/nomalo.1 docs/man/kelbrin.1 docs/man/en/nomalo.1 docs/man/en/kelbrin.1)
set(_console_man_outputs)
foreach(page IN LISTS _console_man_sources)
  get_filename_component(dir ${page} DIRECTORY)
  string(REGEX REPLACE "^docs/man/?" "" lang "${dir}")
  if(lang STREQUAL "")
    set(dest ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    set(dest ${CMAKE_INSTALL_MANDIR}/${lang}/man1)
  endif()
  set(src ${CMAKE_SOURCE_DIR}/${page})
  if(CONSOLE_GZIP)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
    get_filename_component(out_dir ${out} DIRECTORY)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${CONSOLE_GZIP} ${src} ${out}
      DEPENDS ${src}
      COMMENT "Compressing ${page}"
      VERBATIM)
    list(APPEND _console_man_outputs ${out})
    install(FILES ${out} DESTINATION ${dest} COMPONENT programs)
  else()
    install(FILES ${src} DESTINATION ${dest} COMPONENT programs)
  endif()
endforeach()

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

# The Debian doc files, for the package only (EXCLUDE_FROM_ALL keeps them out
# of a plain cmake --install).
configure_file(cmake/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
configure_file(cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
if(CONSOLE_GZIP)
  set(out ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${CONSOLE_GZIP} ${CMAKE_BINARY_DIR}/debian/changelog ${out}
    DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
    VERBATIM)
  list(APPEND _console_man_outputs ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
endif()
add_custom_target(compressed_docs ALL DEPENDS ${_console_man_outputs})

# The Debian package: one package holding the programs and the Debian doc
# files, not the bare LICENSE (its text is in copyright).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CONSOLE_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The nomalo and kelbrin developers")
set(CPACK_PACKAGE_CONTACT "${CONSOLE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive French console programs: an array of reals and an array of cars")
set(CPACK_PACKAGE_DESCRIPTION
  "Two small interactive console programs whose dialogue is in French.
nomalo asks for an array size, reads that many real numbers, lists them,
sorts them with a bubble sort, lists them again and writes their median.
kelbrin does the same with cars (brand, age, fiscal horsepower): it lists
each car with a tax computed from its age and horsepower, sorts the cars by
ascending tax and lists them again.")
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL programs debian)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CONSOLE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the libraries the programs link (libc6, libstdc++6,
# libgcc-s1, with their versions) when dpkg-shlibdeps is there; otherwise
# the same names without versions.
find_program(CONSOLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CONSOLE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)

unset(_console_man_sources)
unset(_console_man_outputs)
