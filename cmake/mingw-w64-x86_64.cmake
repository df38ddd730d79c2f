# Cross build for Windows x86-64 with Debian's MinGW-w64 GCC, run under wine.
#
#   cmake --preset windows      (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
#
# The compilers are the POSIX-threads flavour (x86_64-w64-mingw32-g*-posix):
# GCC 12's win32 flavour has no std::thread, std::mutex or std::call_once,
# which GoogleTest and the rest of the standard library may use. The
# threading library it brings (winpthread) is linked statically together
# with libstdc++ and libgcc, so every .exe imports system DLLs only:
# KERNEL32.dll and msvcrt.dll (present on every Windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_TRIPLET}-g++-posix REQUIRED)
# The assembler goes through the C compiler driver (preprocessed .S files).
set(CMAKE_ASM_COMPILER ${CMAKE_C_COMPILER})
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLET}-windres)
find_program(CMAKE_AR NAMES ${MINGW_TRIPLET}-gcc-ar-posix ${MINGW_TRIPLET}-ar)
find_program(CMAKE_RANLIB NAMES ${MINGW_TRIPLET}-gcc-ranlib-posix ${MINGW_TRIPLET}-ranlib)
find_program(CMAKE_OBJCOPY NAMES ${MINGW_TRIPLET}-objcopy)
find_program(CMAKE_OBJDUMP NAMES ${MINGW_TRIPLET}-objdump)
find_program(CMAKE_STRIP NAMES ${MINGW_TRIPLET}-strip)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: -static takes libstdc++, libgcc, libssp and
# winpthread from their archives (system DLLs still come through their
# import libraries). Console subsystem.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -mconsole")

# Test programs run under wine, in a prefix inside the build folder, through
# a wrapper that keeps one wineserver for the test run (cmake/wine-run.sh;
# the CTest fixture of cmake/Wine.cmake starts and stops it).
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
