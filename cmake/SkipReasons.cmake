# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST, see
# tests/CMakeLists.txt): says why each skipped test was skipped, and what
# the disabled ones are, below ctest's own list of the tests that did not
# run. The reasons come from the tests' output in ctest's log of this run
# (LastTest.log.tmp until ctest ends, then LastTest.log): a script's
# "SKIP: <reason>" line (it then exits with 77), or GoogleTest's message
# after "Skipped". A disabled test has no command in the log.
#
#   cmake -P SkipReasons.cmake <build directory>
set(dir "${CMAKE_ARGV3}/Testing/Temporary")
if(EXISTS "${dir}/LastTest.log.tmp")
  set(log "${dir}/LastTest.log.tmp")
elseif(EXISTS "${dir}/LastTest.log")
  set(log "${dir}/LastTest.log")
else()
  return()
endif()

file(STRINGS "${log}" lines)
set(test "")
# The texts are kept as strings, not lists: a reason may hold a semicolon.
set(reasons "")
set(disabled "")
set(after_skipped OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9]+/[0-9]+ Test: (.+)$")
    set(test "${CMAKE_MATCH_1}")
    set(after_skipped OFF)
  elseif(line STREQUAL "Command: \"\"")
    string(REGEX REPLACE "^.*\\." "" case "${test}")
    string(APPEND disabled "\n  ${test}: a GoogleTest case named DISABLED_, a long run made by hand \
(its test program with --gtest_also_run_disabled_tests --gtest_filter='*${case}')")
  elseif(line MATCHES "^SKIP: (.+)$")
    string(APPEND reasons "\n  ${test}: ${CMAKE_MATCH_1}")
  elseif(line MATCHES ": Skipped$")
    set(after_skipped ON)
  elseif(after_skipped)
    if(NOT line MATCHES "^\\[  SKIPPED \\]")
      string(APPEND reasons "\n  ${test}: ${line}")
    endif()
    set(after_skipped OFF)
  endif()
endforeach()

if(reasons)
  message("Why tests were skipped:${reasons}")
endif()
if(disabled)
  message("Disabled tests:${disabled}")
endif()
