# The release this tree makes. Its version is the one of project(); two
# files record each release as well:
#   debian/changelog  its latest entry: package name, version, date
#   NEWS              its first entry: "<package> <version> (<YYYY-MM-DD>)"
# Configuring stops when either names another version or date, so that the
# programs, the CPack package, the Debian package, NEWS and the manual pages
# always speak of one release. The Debian source package is native: its
# version is the project's own, with no Debian revision.
#
# Sets:
#   CONSOLE_PACKAGE_NAME   the package's name
#   CONSOLE_RELEASE_DATE   the changelog entry's date, YYYY-MM-DD (the
#                          manual pages' date)
#   CONSOLE_RELEASE_EPOCH  the changelog entry's time in seconds since
#                          1970-01-01 UTC, the time stamp of a package's
#                          files when no git history gives one (dpkg takes
#                          SOURCE_DATE_EPOCH from the same entry)
set(CONSOLE_PACKAGE_NAME nomalo-kelbrin)

set(_console_changelog ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog)
set(_console_news ${CMAKE_CURRENT_SOURCE_DIR}/NEWS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_console_changelog} ${_console_news})

# The latest changelog entry: its first line and its trailer line.
file(STRINGS ${_console_changelog} _console_heading LIMIT_COUNT 1)
file(STRINGS ${_console_changelog} _console_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT _console_heading MATCHES "^([a-z0-9][a-z0-9.+-]+) \\(([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog: no entry heading on its first line: '${_console_heading}'")
endif()
set(_console_changelog_name ${CMAKE_MATCH_1})
set(_console_changelog_version ${CMAKE_MATCH_2})
if(NOT _console_changelog_name STREQUAL CONSOLE_PACKAGE_NAME)
  message(FATAL_ERROR "debian/changelog names the package '${_console_changelog_name}', not '${CONSOLE_PACKAGE_NAME}'")
endif()
if(NOT _console_changelog_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog's latest entry is version ${_console_changelog_version}, "
    "the project's version (project() in CMakeLists.txt) is ${PROJECT_VERSION}: "
    "one of them is out of date (a new release needs a changelog entry and a NEWS entry).")
endif()

# The trailer's date, in the RFC 5322 form dpkg writes: "Tue, 22 Dec 2026 00:00:00 +0000".
if(NOT _console_trailer MATCHES
   "  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "debian/changelog: no date in the trailer of the latest entry: '${_console_trailer}'")
endif()
set(_day ${CMAKE_MATCH_1})
set(_year ${CMAKE_MATCH_3})
set(_hour ${CMAKE_MATCH_4})
set(_minute ${CMAKE_MATCH_5})
set(_second ${CMAKE_MATCH_6})
set(_zone_sign ${CMAKE_MATCH_7})
set(_zone_hours ${CMAKE_MATCH_8})
set(_zone_minutes ${CMAKE_MATCH_9})
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _months ${CMAKE_MATCH_2} _month)
if(_month LESS 0)
  message(FATAL_ERROR "debian/changelog: no month '${CMAKE_MATCH_2}' in the date '${_console_trailer}'")
endif()
math(EXPR _month "${_month} + 1")
math(EXPR _day "${_day}")
if(_month LESS 10)
  set(_mm 0${_month})
else()
  set(_mm ${_month})
endif()
if(_day LESS 10)
  set(_dd 0${_day})
else()
  set(_dd ${_day})
endif()
set(CONSOLE_RELEASE_DATE ${_year}-${_mm}-${_dd})

# Days from 1970-01-01 to the date, in the proleptic Gregorian calendar: the
# year is counted from March, so that the leap day ends it.
if(_month LESS_EQUAL 2)
  math(EXPR _y "${_year} - 1")
  math(EXPR _m "${_month} + 9")
else()
  set(_y ${_year})
  math(EXPR _m "${_month} - 3")
endif()
math(EXPR _era "${_y} / 400")
math(EXPR _year_of_era "${_y} - ${_era} * 400")
math(EXPR _day_of_year "(153 * ${_m} + 2) / 5 + ${_day} - 1")
math(EXPR _day_of_era "${_year_of_era} * 365 + ${_year_of_era} / 4 - ${_year_of_era} / 100 + ${_day_of_year}")
math(EXPR _days "${_era} * 146097 + ${_day_of_era} - 719468")
math(EXPR CONSOLE_RELEASE_EPOCH
  "${_days} * 86400 + ${_hour} * 3600 + ${_minute} * 60 + ${_second} ${_zone_sign} -(${_zone_hours} * 3600 + ${_zone_minutes} * 60)")

# NEWS: its first line names the same release.
file(STRINGS ${_console_news} _console_news_heading LIMIT_COUNT 1)
set(_console_news_expected "${CONSOLE_PACKAGE_NAME} ${PROJECT_VERSION} (${CONSOLE_RELEASE_DATE})")
if(NOT _console_news_heading STREQUAL _console_news_expected)
  message(FATAL_ERROR "NEWS begins with '${_console_news_heading}', not '${_console_news_expected}' "
    "(the project's version and the date of debian/changelog's latest entry).")
endif()

unset(_console_changelog)
unset(_console_news)
unset(_console_heading)
unset(_console_trailer)
unset(_console_changelog_name)
unset(_console_changelog_version)
unset(_console_news_heading)
unset(_console_news_expected)
foreach(v _months _day _year _hour _minute _second _zone_sign _zone_hours _zone_minutes _month _mm _dd
    _y _m _era _year_of_era _day_of_year _day_of_era _days)
  unset(${v})
endforeach()
