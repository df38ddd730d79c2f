# Hardening and reproducible output for every target. The flags change no
# behaviour of the programs: they add checks (stack canaries, fortified C
# library calls, stack probes, CET markers) and make the loaded image
# read-only where it can be (PIE, full RELRO, no executable stack).
#
# The flags come in addition to the user's: CMAKE_<LANG>_FLAGS, taken from
# CFLAGS/CXXFLAGS, and CMAKE_EXE_LINKER_FLAGS, taken from LDFLAGS, are left
# as they are. A family the user already chose there (a stack protector, a
# control-flow protection, a _FORTIFY_SOURCE level) is left to the user's
# choice instead of being given twice.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(_console_user_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}")

# Position-independent executables: -fPIE for every object, -pie at the
# link of every program (policy CMP0083).
check_pie_supported(OUTPUT_VARIABLE _console_pie_output LANGUAGES C CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(WARNING "The linker cannot make position-independent executables: ${_console_pie_output}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# CMake compiles position-independent static and object libraries with
# -fPIC. The libraries here, the runtime's layers among them, go into
# programs only, so their code is built as for a program (-fPIE, given after
# -fPIC, wins): calls, data and thread-local variables stay direct instead of
# going through the interposable paths of a shared library.
add_compile_options(
  $<$<OR:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY>,$<STREQUAL:$<TARGET_PROPERTY:TYPE>,OBJECT_LIBRARY>>:-fPIE>)

if(NOT _console_user_flags MATCHES "-f(no-)?stack-protector")
  add_compile_options(-fstack-protector-strong)
endif()

check_cxx_compiler_flag(-fstack-clash-protection CONSOLE_HAVE_STACK_CLASH_PROTECTION)
if(CONSOLE_HAVE_STACK_CLASH_PROTECTION AND NOT _console_user_flags MATCHES "-f(no-)?stack-clash-protection")
  add_compile_options(-fstack-clash-protection)
endif()

# Indirect-branch tracking and shadow stack (x86 only). The compiler marks
# every object it builds; runtime/consolert/arch/x86_64/guard_posix.S carries the
# same mark when __CET__ says so, so that the linked programs keep it.
check_cxx_compiler_flag(-fcf-protection=full CONSOLE_HAVE_CF_PROTECTION)
if(CONSOLE_HAVE_CF_PROTECTION AND NOT _console_user_flags MATCHES "-f(no-)?cf-protection")
  add_compile_options(-fcf-protection=full)
endif()

# Fortified C library calls need optimization; the sanitizers replace the
# same functions, so the sanitizer and fuzzing builds go without.
if(NOT _console_user_flags MATCHES "_FORTIFY_SOURCE" AND NOT CONSOLE_SANITIZE AND NOT CONSOLE_BUILD_FUZZERS)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()

# Full RELRO (relocations resolved at start, then read-only) and a stack
# that is never executable, whatever an object file asks for.
add_link_options(LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)

# No absolute path of the build recorded: the source directory is mapped
# already (its files are named relative to it); the build directory, which
# is the compilation directory of every unit, becomes ".".
add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=.)

unset(_console_user_flags)
unset(_console_pie_output)
