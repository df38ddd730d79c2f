# The Windows x86-64 build (cmake --preset windows, or windows-clang): the
# same runtime, programs and black-box tests as on Linux, with the runtime's
# operating system layer from runtime/consolert/os/windows. Built on another
# system, its tests run under wine (cmake/Wine.cmake).
#
# GoogleTest: Debian's googletest package ships the sources only, so the
# cross build compiles them (/usr/src/googletest, or GOOGLETEST_SOURCE_DIR);
# without them, a GoogleTest built for Windows (MSYS2's, one under
# CMAKE_PREFIX_PATH) is looked for.

# The image keeps the DWARF sections of the programs' modules, named
# through the COFF string table; addresses may be moved by the loader
# (ASLR, high-entropy), and nothing on the stack or heap is executable.
add_link_options(LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
# No link time in the image's header (its time stamp is zero), and no
# build path in its debug information, so that one source gives the same
# bytes in every build.
add_link_options(LINKER:--no-insert-timestamp)
add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
# A program on the installed runtime (its CMake package, its pkg-config
# files) is linked -static as the programs here are: the posix threads of
# libstdc++ would otherwise import libwinpthread-1.dll, which no Windows
# has.
list(APPEND CONSOLE_ENTRY_LINK_OPTIONS -static)
# The C runtime linked without its debug information, so that the reports
# name the program's routines and no line of the start code.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsRuntimeObjects.cmake)
console_runtime_objects_without_debug_info()

if(CONSOLE_BUILD_TESTS)
  set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  if(EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest CONFIG)
    if(NOT GTest_FOUND)
      message(FATAL_ERROR "No GoogleTest sources in ${GOOGLETEST_SOURCE_DIR} (apt-get install googletest), "
        "and no GoogleTest built for Windows (-DGOOGLETEST_SOURCE_DIR=..., or its prefix in CMAKE_PREFIX_PATH)")
    endif()
  endif()
endif()
