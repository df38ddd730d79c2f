# The portable build (CONSOLE_PORTABLE, the `portable` preset): each program
# is one static, position-independent executable (-static-pie, so that its
# address is still randomized) that runs on any x86-64 Linux with no library
# installed and starts without the dynamic loader. The C library, the C++
# runtime and the decompressors of compressed debug sections (zlib and
# libzstd, from their static archives) are linked in; the error reports then
# call the decompressors directly instead of loading them.
#
# Included after the programs' targets exist. The Debian package stays
# dynamic, as Debian expects: this is for the archive that runs anywhere.
include_guard(GLOBAL)

if(NOT CONSOLE_PLATFORM_PORTABLE)
  message(FATAL_ERROR "The portable build is a Linux build; ${CMAKE_SYSTEM_NAME} has none (the platform table, CMakeLists.txt)")
endif()

find_library(CONSOLE_ZLIB_ARCHIVE NAMES libz.a)
find_library(CONSOLE_ZSTD_ARCHIVE NAMES libzstd.a)
if(NOT CONSOLE_ZLIB_ARCHIVE OR NOT CONSOLE_ZSTD_ARCHIVE OR NOT LINEINFO_ZLIB_INCLUDE OR NOT LINEINFO_ZSTD_INCLUDE)
  message(FATAL_ERROR "The portable build links zlib and libzstd in: it needs their static "
                      "libraries and headers (zlib1g-dev, libzstd-dev)")
endif()

# Each function in a section of its own, so that the link leaves out what
# no program calls.
get_directory_property(_console_layers DIRECTORY ${PROJECT_SOURCE_DIR}/runtime DEFINITION CONSOLE_RUNTIME_LAYERS)
foreach(layer IN LISTS _console_layers)
  target_compile_options(${layer} PRIVATE -ffunction-sections -fdata-sections)
endforeach()
unset(_console_layers)

# The reader calls uncompress and ZSTD_decompress as linked functions, and
# the platform refers to no dynamic loading, so that the static link has no
# dlopen to warn of.
target_compile_definitions(consolert_image PRIVATE LINEINFO_LINKED_DECOMPRESSORS=1)
target_compile_definitions(consolert_os PRIVATE LINEINFO_LINKED_DECOMPRESSORS=1)
target_link_libraries(consolert PUBLIC $<BUILD_INTERFACE:${CONSOLE_ZSTD_ARCHIVE}> $<BUILD_INTERFACE:${CONSOLE_ZLIB_ARCHIVE}>)

# Only the programs are linked static: the tests of this build link as in
# any other. The compiler driver takes the last of -pie and -static-pie, and
# CMake puts its -pie after the link options: -static-pie goes with the
# libraries, which come after it. -static-libstdc++ goes: everything is
# static now, and the driver would follow its archive with -Bdynamic,
# linking the C library dynamically.
foreach(program IN LISTS CONSOLE_PROGRAMS)
  get_target_property(_console_link_options ${program} LINK_OPTIONS)
  list(REMOVE_ITEM _console_link_options -static-libstdc++ -static-libgcc)
  set_target_properties(${program} PROPERTIES LINK_OPTIONS "${_console_link_options}")
  target_link_libraries(${program} PRIVATE -static-pie)
  target_link_options(${program} PRIVATE LINKER:--gc-sections)
endforeach()
unset(_console_link_options)
