# The Windows x86-64 cross build (cmake --preset windows): the same runtime,
# programs and black-box tests as on Linux, with the runtime's operating
# system layer from runtime/consolert/os/windows. Its tests run under wine
# (cmake/Wine.cmake).
#
# GoogleTest: Debian's googletest package ships the sources only, so the
# cross build compiles them (/usr/src/googletest, or GOOGLETEST_SOURCE_DIR).
if(NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "cmake/Windows.cmake is for the cross build (cmake/mingw-w64-x86_64.cmake)")
endif()

# The image keeps the DWARF sections of the programs' modules, named
# through the COFF string table; addresses may be moved by the loader
# (ASLR, high-entropy), and nothing on the stack or heap is executable.
add_link_options(LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
# No link time in the image's header (its time stamp is zero), and no
# build path in its debug information, so that one source gives the same
# bytes in every build.
add_link_options(LINKER:--no-insert-timestamp)
add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
# The C runtime linked without its debug information, so that the reports
# name the program's routines and no line of the start code.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsRuntimeObjects.cmake)
console_runtime_objects_without_debug_info()

if(CONSOLE_BUILD_TESTS)
  set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  if(NOT EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${GOOGLETEST_SOURCE_DIR}: apt-get install googletest")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
