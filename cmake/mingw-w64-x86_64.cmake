# Build for Windows x86-64 on the MinGW-w64 headers and libraries, with GCC
# (the default) or with clang and lld on the same files, run under wine.
#
#   cmake --preset windows          (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
#   cmake --preset windows-clang    (the same with -DCONSOLE_MINGW_COMPILER=clang)
#
# The compilers: CMAKE_C_COMPILER and CMAKE_CXX_COMPILER when given (on the
# command line or in the cache), else CC and CXX from the environment, else
# the first found of the usual names: with GCC x86_64-w64-mingw32-gcc-posix
# (Debian and Ubuntu, whose unsuffixed names are the win32 flavour: GCC 12's
# has no std::thread, std::mutex or std::call_once, which GoogleTest and the
# standard library use), then x86_64-w64-mingw32-gcc (Fedora, MSYS2, Arch),
# and on a Windows host gcc (MSYS2's MINGW64 shell); with clang clang and
# clang++, given the target. The threading library (winpthread) is linked
# statically with libstdc++ and libgcc, so every .exe imports system DLLs
# only: KERNEL32.dll and the C runtime (msvcrt.dll, or with a UCRT
# toolchain ucrtbase.dll and api-ms-win-crt-*).
#
# MINGW_ROOT is the folder of the target's headers and libraries
# (/usr/x86_64-w64-mingw32 on Debian, .../sys-root/mingw on Fedora); the
# packages of the target are found there and under CMAKE_PREFIX_PATH (a
# development archive unpacked anywhere), programs on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CONSOLE_MINGW_COMPILER gcc CACHE STRING "The compiler of the Windows build: gcc or clang (with lld)")
set_property(CACHE CONSOLE_MINGW_COMPILER PROPERTY STRINGS gcc clang)
# The settings a try_compile project must see as the project does.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CONSOLE_MINGW_COMPILER MINGW_ROOT)

if(CONSOLE_MINGW_COMPILER STREQUAL "clang")
  set(c_names clang)
  set(cxx_names clang++)
else()
  set(c_names ${MINGW_TRIPLET}-gcc-posix ${MINGW_TRIPLET}-gcc)
  set(cxx_names ${MINGW_TRIPLET}-g++-posix ${MINGW_TRIPLET}-g++)
  if(CMAKE_HOST_WIN32)
    list(APPEND c_names gcc)
    list(APPEND cxx_names g++)
  endif()
endif()
if(NOT CMAKE_C_COMPILER AND DEFINED ENV{CC})
  set(c_names $ENV{CC})
endif()
if(NOT CMAKE_CXX_COMPILER AND DEFINED ENV{CXX})
  set(cxx_names $ENV{CXX})
endif()
find_program(CMAKE_C_COMPILER NAMES ${c_names} REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${cxx_names} REQUIRED)
# The assembler goes through the C compiler driver (preprocessed .S files).
set(CMAKE_ASM_COMPILER ${CMAKE_C_COMPILER})
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLET}-windres windres llvm-windres)
find_program(CMAKE_AR NAMES ${MINGW_TRIPLET}-gcc-ar-posix ${MINGW_TRIPLET}-gcc-ar ${MINGW_TRIPLET}-ar ar llvm-ar)
find_program(CMAKE_RANLIB NAMES ${MINGW_TRIPLET}-gcc-ranlib-posix ${MINGW_TRIPLET}-gcc-ranlib ${MINGW_TRIPLET}-ranlib
  ranlib llvm-ranlib)
find_program(CMAKE_OBJCOPY NAMES ${MINGW_TRIPLET}-objcopy objcopy llvm-objcopy)
find_program(CMAKE_OBJDUMP NAMES ${MINGW_TRIPLET}-objdump objdump llvm-objdump)
find_program(CMAKE_STRIP NAMES ${MINGW_TRIPLET}-strip strip llvm-strip)

# Headers and libraries of the target only; programs of the build machine.
# A prefix of CMAKE_PREFIX_PATH is a root of its own: with ONLY, CMake looks
# under the roots alone, and a prefix outside them would be searched as
# <root>/<prefix>, where nothing is.
if(NOT DEFINED MINGW_ROOT)
  foreach(root /usr/${MINGW_TRIPLET}/sys-root/mingw /usr/${MINGW_TRIPLET})
    if(IS_DIRECTORY ${root}/include)
      set(MINGW_ROOT ${root})
      break()
    endif()
  endforeach()
  # On Windows (MSYS2) the compiler's own prefix, /mingw64 for /mingw64/bin/gcc.
  if(NOT MINGW_ROOT AND CMAKE_HOST_WIN32)
    get_filename_component(root "${CMAKE_C_COMPILER}" DIRECTORY)
    get_filename_component(root "${root}" DIRECTORY)
    if(IS_DIRECTORY ${root}/include)
      set(MINGW_ROOT ${root})
    endif()
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH ${MINGW_ROOT} ${CMAKE_PREFIX_PATH})
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  file(TO_CMAKE_PATH "$ENV{CMAKE_PREFIX_PATH}" prefixes)
  list(APPEND CMAKE_FIND_ROOT_PATH ${prefixes})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: -static takes libstdc++, libgcc, libssp and
# winpthread from their archives (system DLLs still come through their
# import libraries). Console subsystem.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -mconsole")

# clang and lld on the MinGW-w64 files of a GCC installation. clang's
# driver finds the GCC beside the headers by a version folder of digits
# alone; Debian's are 12-posix and 12-win32, which it takes for none. So:
# the target's folder as the system root (or clang also searches the build
# machine's /usr/include and /usr/include/c++), libstdc++'s headers named, GCC's folder searched
# for crtbegin.o, crtend.o, libgcc and libstdc++ (-B, -L), and winpthread,
# which the posix libstdc++ calls and GCC's driver adds itself, linked.
if(CONSOLE_MINGW_COMPILER STREQUAL "clang")
  foreach(lang C CXX ASM)
    set(CMAKE_${lang}_COMPILER_TARGET ${MINGW_TRIPLET})
  endforeach()
  if(MINGW_ROOT)
    set(CMAKE_SYSROOT ${MINGW_ROOT})
  endif()
  find_program(MINGW_GCC NAMES ${MINGW_TRIPLET}-gcc-posix ${MINGW_TRIPLET}-gcc)
  set(MINGW_GCC_DIR "")
  if(MINGW_GCC)
    execute_process(COMMAND ${MINGW_GCC} -print-libgcc-file-name OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(MINGW_GCC_DIR "${libgcc}" DIRECTORY)
  endif()
  # -pthread: clang's driver then names winpthread after libstdc++, in
  # the group of the C runtime's libraries.
  set(link "-fuse-ld=lld -pthread")
  if(IS_DIRECTORY "${MINGW_GCC_DIR}/include/c++")
    set(cxx ${MINGW_GCC_DIR}/include/c++)
    set(CMAKE_CXX_FLAGS_INIT "-isystem ${cxx} -isystem ${cxx}/${MINGW_TRIPLET} -isystem ${cxx}/backward")
    string(APPEND link " -B${MINGW_GCC_DIR}/ -L${MINGW_GCC_DIR}")
  endif()
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " ${link}")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link}")
endif()

# On another system, the tests run under wine, in a prefix inside the build
# folder, through a wrapper that keeps one wineserver for the test run
# (cmake/wine-run.sh; the CTest fixture of cmake/Wine.cmake starts and stops
# it). On Windows they run as they are.
if(NOT CMAKE_HOST_WIN32)
  find_program(WINE_LOADER NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  find_program(WINE_SERVER NAMES wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(WINE_LOADER AND WINE_SERVER)
    set(CONSOLE_WINE_RUN
      ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh
      --prefix ${CMAKE_BINARY_DIR}/wineprefix
      --wine ${WINE_LOADER}
      --server ${WINE_SERVER})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CONSOLE_WINE_RUN} --)
  endif()
endif()
