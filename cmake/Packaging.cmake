# Installation (cmake --install, GNU directory layout, DESTDIR and --prefix
# honoured) and the CPack package (cpack -G DEB, or the `package` target,
# from the release build). The Debian source package in debian/ installs
# through the same rules.
#
# What goes where:
#   bin/                        nomalo, kelbrin
#   share/man/man1/             their manual pages, in English
#   share/man/fr/man1/          the French manual pages
#   share/doc/nomalo-kelbrin/   README.md.gz, NEWS.gz and LICENSE; in a
#                               package, copyright and changelog.gz instead
#                               of LICENSE, as Debian lays a native
#                               package's doc out
#
# The programs are installed with their debug information: their error
# reports read it to name the routine, line and source file of every frame.
# The Debian package (debian/) has dh_strip strip them and move that
# information into nomalo-kelbrin-dbgsym, under /usr/lib/debug/.build-id/.
# The CPack package keeps it in the programs: it is the one-file package,
# whose reports name the routines without anything else installed (CPack's
# own -dbgsym packages are not well-formed: their md5sums name the build
# paths, and they carry no copyright or changelog).
include(GNUInstallDirs)

# The package's metadata is that of debian/control, so that both packages
# describe themselves alike; CONSOLE_PACKAGE_MAINTAINER may name another
# maintainer for a CPack package of one's own.
file(READ ${CMAKE_SOURCE_DIR}/debian/control _console_control)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/debian/control)
foreach(field Maintainer Section Priority Description)
  # The first occurrence of a field, with its continuation lines.
  if(NOT _console_control MATCHES "\n${field}: ([^\n]*(\n [^\n]*)*)")
    message(FATAL_ERROR "debian/control has no ${field} field")
  endif()
  set(_console_control_${field} "${CMAKE_MATCH_1}")
endforeach()
set(CONSOLE_PACKAGE_MAINTAINER "${_console_control_Maintainer}"
  CACHE STRING "Maintainer field of the CPack package: name <e-mail>")

# The doc directory is named after the package, not the CMake project,
# unless the user chose one.
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CONSOLE_PACKAGE_NAME}")
endif()

install(TARGETS nomalo kelbrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

# The manual pages, English in man1 and French in fr/man1 as man looks them
# up by locale, with the release's date and version on their title lines.
set(_console_man_pages)
foreach(page nomalo kelbrin)
  configure_file(docs/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/man1/${page}.1 @ONLY)
  configure_file(docs/man/fr/${page}.1.in ${CMAKE_BINARY_DIR}/man/fr/man1/${page}.1 @ONLY)
  list(APPEND _console_man_pages man1/${page}.1 fr/man1/${page}.1)
endforeach()

# The manual pages, README.md, NEWS and the changelog are compressed the way
# Debian ships them: gzip -9 without the name and time stamp, so that the
# result depends on the text alone (dh_compress leaves a .gz file as it is).
# Without gzip they are installed as they are.
find_program(CONSOLE_GZIP gzip)
set(_console_compressed)
# console_install_compressed(SOURCE DESTINATION_DIR COMPONENT component [EXCLUDE_FROM_ALL])
function(console_install_compressed src dest)
  if(CONSOLE_GZIP)
    file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${src})
    if(rel MATCHES "^\\.\\./")
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    endif()
    set(out ${CMAKE_BINARY_DIR}/compressed/${rel}.gz)
    get_filename_component(out_dir ${out} DIRECTORY)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${CONSOLE_GZIP} ${src} ${out}
      DEPENDS ${src}
      COMMENT "Compressing ${rel}"
      VERBATIM)
    set(_console_compressed ${_console_compressed} ${out} PARENT_SCOPE)
    install(FILES ${out} DESTINATION ${dest} ${ARGN})
  else()
    install(FILES ${src} DESTINATION ${dest} ${ARGN})
  endif()
endfunction()

foreach(page IN LISTS _console_man_pages)
  get_filename_component(dir ${page} DIRECTORY)
  console_install_compressed(${CMAKE_BINARY_DIR}/man/${page} ${CMAKE_INSTALL_MANDIR}/${dir} COMPONENT programs)
endforeach()

console_install_compressed(${CMAKE_SOURCE_DIR}/README.md ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
console_install_compressed(${CMAKE_SOURCE_DIR}/NEWS ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

# The Debian doc files, for the CPack package only (EXCLUDE_FROM_ALL keeps
# them out of a plain cmake --install, and dh installs its own): the
# copyright file and, as the version has no Debian revision, the changelog
# under the name of a native package's, changelog.gz.
install(FILES debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
console_install_compressed(${CMAKE_SOURCE_DIR}/debian/changelog ${CMAKE_INSTALL_DOCDIR}
  COMPONENT debian EXCLUDE_FROM_ALL)
add_custom_target(compressed_docs ALL DEPENDS ${_console_compressed})

# The CPack package: one package holding the programs and the Debian doc
# files, not the bare LICENSE (its text is in copyright).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CONSOLE_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The nomalo and kelbrin developers")
set(CPACK_PACKAGE_CONTACT "${CONSOLE_PACKAGE_MAINTAINER}")
# The description as debian/control has it, its first line the summary. It
# is handed over as plain text (a paragraph break is an empty line), from
# which CPack writes the control file's form again (a leading blank on each
# line, " ." between paragraphs).
string(FIND "${_console_control_Description}" "\n" _console_at)
string(SUBSTRING "${_console_control_Description}" 0 ${_console_at} CPACK_PACKAGE_DESCRIPTION_SUMMARY)
math(EXPR _console_at "${_console_at} + 2")
string(SUBSTRING "${_console_control_Description}" ${_console_at} -1 CPACK_PACKAGE_DESCRIPTION)
string(REPLACE "\n .\n" "\n\n" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
string(REPLACE "\n " "\n" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL programs debian)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CONSOLE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION ${_console_control_Section})
set(CPACK_DEBIAN_PACKAGE_PRIORITY ${_console_control_Priority})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the shared libraries the programs need: the C library
# alone (the C++ runtime is linked in), with its version when dpkg-shlibdeps
# is there.
find_program(CONSOLE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CONSOLE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()

# The time stamp of every file in the package: SOURCE_DATE_EPOCH when the
# caller sets it; otherwise the date of the last commit, so that two builds
# of one commit give the same bytes; without a git history (a release
# tarball) the date of debian/changelog's latest entry, which is also what
# dpkg-buildpackage uses. The choice is made when cpack runs, so that a new
# commit counts without configuring again.
find_program(CONSOLE_GIT git)
configure_file(cmake/CPackProjectConfig.cmake.in ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)

include(CPack)

unset(_console_control)
unset(_console_at)
foreach(field Maintainer Section Priority Description)
  unset(_console_control_${field})
endforeach()
unset(_console_man_pages)
unset(_console_compressed)
