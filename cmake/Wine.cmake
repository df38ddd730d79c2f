# Tests of the Windows build run under wine (the toolchain file sets
# CMAKE_CROSSCOMPILING_EMULATOR to cmake/wine-run.sh with the build's own
# prefix, build/<preset>/wineprefix).
#
# One wineserver serves the whole test run: the fixture `wine` starts it
# before the first test that requires it (and makes the prefix, several
# seconds, when it does not exist yet) and stops it after the last one.
# Every test that runs a Windows program requires the fixture; a program
# started outside the test suite gets a server that ends on its own.
#
# On a Windows host the programs run as they are: the fixture does nothing.
if(CONSOLE_WINE_RUN)
  add_test(NAME wine.start COMMAND ${CONSOLE_WINE_RUN} --setup)
  add_test(NAME wine.stop COMMAND ${CONSOLE_WINE_RUN} --stop)
elseif(CONSOLE_HOST_RUNS_PROGRAMS)
  add_test(NAME wine.start COMMAND ${CMAKE_COMMAND} -E true)
  add_test(NAME wine.stop COMMAND ${CMAKE_COMMAND} -E true)
else()
  message(FATAL_ERROR "The Windows build runs its tests under wine: configure it with "
    "cmake/mingw-w64-x86_64.cmake, with wine and wineserver installed")
endif()
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# wine_discover_tests(target [NO_PRETTY_VALUES] [PROPERTIES name value ...]):
# the GoogleTest cases of a Windows test program, each a test that requires
# the wine fixture. The cases are listed when ctest starts (the program is
# not run during the build); the first listing may be the one that makes
# the prefix, hence the long time-out.
function(wine_discover_tests target)
  cmake_parse_arguments(arg "NO_PRETTY_VALUES" "" "PROPERTIES" ${ARGN})
  set(options "")
  if(arg_NO_PRETTY_VALUES)
    list(APPEND options NO_PRETTY_VALUES)
  endif()
  gtest_discover_tests(${target} ${options} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES FIXTURES_REQUIRED wine ${arg_PROPERTIES})
endfunction()

# wine_test(NAME name COMMAND command...): a test run on the build machine
# that starts Windows programs through the wine runner itself.
function(wine_test)
  cmake_parse_arguments(arg "" "NAME" "COMMAND" ${ARGN})
  add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED wine)
endfunction()
