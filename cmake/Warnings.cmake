# Warnings. Every target is built with -Wall -Wextra. The runtime's layers,
# the programs and their tests are also built with a stricter set (see
# console_strict_warnings). CONSOLE_WERROR, on in every CI preset, makes every
# warning an error.
option(CONSOLE_WERROR "Treat every warning as an error" OFF)

add_compile_options(-Wall -Wextra)
if(CONSOLE_WERROR)
  add_compile_options(-Werror)
endif()
# Under the sanitizers GCC's flow analysis sees uninitialized reads that
# cannot happen, in the standard library's own templates (std::regex).
if(CONSOLE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized)
endif()

# The stricter set, for the code that moves byte counts, buffer positions,
# error codes and exit statuses between types of different widths and
# signedness: every implicit narrowing or change of sign (-Wconversion,
# -Wsign-conversion) is written out as a cast; no name hides another
# (-Wshadow); no C-style cast, which can drop a const or reinterpret a
# pointer without saying so (-Wold-style-cast).
set(CONSOLE_STRICT_WARNINGS
  "$<$<COMPILE_LANGUAGE:C,CXX>:-Wconversion;-Wsign-conversion;-Wshadow>"
  "$<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>")

# console_strict_warnings(<target>...): builds the targets with the stricter set.
function(console_strict_warnings)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${CONSOLE_STRICT_WARNINGS})
  endforeach()
endfunction()
