# Installation (cmake --install, GNU directory layout, DESTDIR and --prefix
# honoured). The Debian source package in debian/ installs through these
# rules; the release archives (cmake/Dist.cmake) take the programs and the
# manual pages of the build.
#
# What goes where:
#   bin/                        the programs of CONSOLE_PROGRAMS
#   share/man/man1/             their manual pages, in English
#   share/man/fr/man1/          the French manual pages
#   share/doc/nomalo-kelbrin/   README.md.gz, NEWS.gz and LICENSE (the
#                               Debian package has copyright instead of
#                               LICENSE, and its changelog.Debian.gz)
#
# The programs are installed with their debug information: their error
# reports read it to name the routine, line and source file of every frame.
# The Debian package (debian/) has dh_strip strip them and move that
# information into nomalo-kelbrin-dbgsym, under /usr/lib/debug/.build-id/.
include(GNUInstallDirs)

# The doc directory is named after the package, not the CMake project,
# unless the user chose one.
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${CONSOLE_PACKAGE_NAME}")
endif()

install(TARGETS ${CONSOLE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

# The manual pages, English in man1 and French in fr/man1 as man looks them
# up by locale, with the release's date and version on their title lines.
set(_console_man_pages)
foreach(page IN LISTS CONSOLE_PROGRAMS)
  configure_file(docs/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/man1/${page}.1 @ONLY)
  configure_file(docs/man/fr/${page}.1.in ${CMAKE_BINARY_DIR}/man/fr/man1/${page}.1 @ONLY)
  list(APPEND _console_man_pages man1/${page}.1 fr/man1/${page}.1)
endforeach()

# The manual pages, README.md and NEWS are compressed the way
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

add_custom_target(compressed_docs ALL DEPENDS ${_console_compressed})

unset(_console_man_pages)
unset(_console_compressed)
