# Programs on the console runtime, built the same way in this tree and in any
# project that finds the installed runtime (find_package(consolert)):
#
#   add_console_program(<name> <source>...)
#
# which, on the installed runtime, is the same as
#
#   add_executable(<name> <source>...)
#   target_link_libraries(<name> PRIVATE consolert::consolert)
#
# The runtime owns the process entry: the program is linked with
# --wrap=main, so that the C library's start-up calls the runtime's
# __wrap_main, which sets the runtime up and calls the program's `main` under
# the fault handler.
include_guard(GLOBAL)

# Code generation for all code on the runtime: frame pointers everywhere, so
# that the error report can walk the frame chain; floating point exactly as
# written, neither fused nor reordered.
set(CONSOLE_CODE_FLAGS
  -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer
  -ffp-contract=off -fno-fast-math)

# The programs' own modules carry debug line information (the error reports
# name their routines, lines and files), and no call is made a jump, so that
# every caller keeps its frame and its line in the report. With GCC each
# routine stays in one piece, so that an address in its rarely taken code
# still lies between its low and high addresses. clang emits no
# .debug_aranges by default, and without strict exception behaviour it
# compares reals with the quiet (unordered) instruction.
# The one list of these flags, by compiler: the programs here, the
# installed runtime's target and its consolert.pc, and the tests' samples
# take them from it (console_program_flags).
set(CONSOLE_PROGRAM_FLAGS_ALL -g -fno-optimize-sibling-calls)
set(CONSOLE_PROGRAM_FLAGS_GNU -fno-reorder-blocks-and-partition)
set(CONSOLE_PROGRAM_FLAGS_Clang -gdwarf-aranges -ffp-exception-behavior=strict)
set(CONSOLE_PROGRAM_FLAGS
  ${CONSOLE_PROGRAM_FLAGS_ALL}
  "$<$<COMPILE_LANG_AND_ID:CXX,GNU>:${CONSOLE_PROGRAM_FLAGS_GNU}>"
  "$<$<COMPILE_LANG_AND_ID:CXX,Clang>:${CONSOLE_PROGRAM_FLAGS_Clang}>")

# console_program_flags(<var> <compiler id>): the code flags and the
# programs' flags for one compiler (GNU, Clang), as plain words, for a
# compiler run outside CMake's own targets.
function(console_program_flags var compiler)
  set(${var} ${CONSOLE_CODE_FLAGS} ${CONSOLE_PROGRAM_FLAGS_ALL} ${CONSOLE_PROGRAM_FLAGS_${compiler}} PARENT_SCOPE)
endfunction()

# The runtime owns the process entry (main wrapped) and the program's
# std::exit (exit wrapped: the program's finalization runs first). The C++
# runtime and libgcc (with its unwinder, which the fault report walks the
# stack with) are linked in, so that the program needs only the C library at
# run time and starts without the loader resolving them; --as-needed drops
# the libm that clang's driver always names. A distribution's package links
# the system's shared libstdc++ and libgcc instead, as its policy wants of
# code it ships once (-DCONSOLE_STATIC_CXX_RUNTIME=OFF, debian/rules).
set(CONSOLE_ENTRY_LINK_OPTIONS LINKER:--wrap=main LINKER:--wrap=exit)
if(NOT DEFINED CONSOLE_STATIC_CXX_RUNTIME OR CONSOLE_STATIC_CXX_RUNTIME)
  list(APPEND CONSOLE_ENTRY_LINK_OPTIONS -static-libstdc++ -static-libgcc)
endif()
list(APPEND CONSOLE_ENTRY_LINK_OPTIONS LINKER:--as-needed)

# The installed consolert::consolert carries these flags and options itself
# (its interface); the runtime of this tree hands them to its programs here.
function(add_console_program name)
  add_executable(${name} ${ARGN})
  # Noted for the check that the project's list of shipped programs names
  # every program of its top folders (the tests' probes are not shipped).
  get_filename_component(parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  if(parent STREQUAL CMAKE_SOURCE_DIR AND NOT CMAKE_CURRENT_SOURCE_DIR STREQUAL "${CMAKE_SOURCE_DIR}/tests")
    set_property(GLOBAL APPEND PROPERTY CONSOLE_PROGRAMS_MADE ${name})
  endif()
  target_link_libraries(${name} PRIVATE consolert::consolert)
  get_target_property(installed consolert::consolert IMPORTED)
  get_target_property(carried consolert::consolert CONSOLE_CARRIES_PROGRAM_FLAGS)
  if(NOT installed AND NOT carried)
    target_compile_options(${name} PRIVATE ${CONSOLE_CODE_FLAGS} ${CONSOLE_PROGRAM_FLAGS})
    target_link_options(${name} PRIVATE ${CONSOLE_ENTRY_LINK_OPTIONS})
  endif()
endfunction()
