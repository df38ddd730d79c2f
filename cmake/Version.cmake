# The release this tree makes. Its version is the one of project(); two
# files record each release as well:
#   NEWS              its first entry: "<package> <version> (<YYYY-MM-DD>)"
#   debian/changelog  its latest entry: package name, version with a Debian
#                     revision ("<version>-1"), and the same date
# Configuring stops when either names another version or date, so that the
# programs, the release archives, the Debian package, NEWS and the manual
# pages always speak of one release. The release's source archive holds no
# debian/ (a Debian package adds its own): without it, NEWS alone is read.
#
# Sets:
#   CONSOLE_PACKAGE_NAME    the package's name
#   CONSOLE_RELEASE_DATE    the release's date, YYYY-MM-DD (the manual
#                           pages' date)
#   CONSOLE_RELEASE_EPOCH   that date's midnight UTC in seconds since
#                           1970-01-01, the date of the archives' members
#                           when neither SOURCE_DATE_EPOCH nor a git
#                           history gives one
#   CONSOLE_DEBIAN_VERSION  the Debian package's version, with its revision
#                           (empty without debian/)
set(CONSOLE_PACKAGE_NAME nomalo-kelbrin)

set(_console_news ${CMAKE_CURRENT_SOURCE_DIR}/NEWS)
set(_console_changelog ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_console_news})

# NEWS: its first line names this release and its date.
file(STRINGS ${_console_news} _console_news_heading LIMIT_COUNT 1)
if(NOT _console_news_heading MATCHES "^([a-z0-9][a-z0-9.+-]+) ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
  message(FATAL_ERROR "NEWS begins with '${_console_news_heading}', not '<package> <version> (<YYYY-MM-DD>)'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL CONSOLE_PACKAGE_NAME OR NOT CMAKE_MATCH_2 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "NEWS begins with '${_console_news_heading}', not with "
    "'${CONSOLE_PACKAGE_NAME} ${PROJECT_VERSION} (...)' (the project's version, project() in CMakeLists.txt): "
    "a new release needs a NEWS entry and a debian/changelog entry.")
endif()
set(_year ${CMAKE_MATCH_3})
math(EXPR _month "${CMAKE_MATCH_4}")
math(EXPR _day "${CMAKE_MATCH_5}")
set(CONSOLE_RELEASE_DATE ${CMAKE_MATCH_3}-${CMAKE_MATCH_4}-${CMAKE_MATCH_5})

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
math(EXPR CONSOLE_RELEASE_EPOCH "(${_era} * 146097 + ${_day_of_era} - 719468) * 86400")

# debian/changelog: its latest entry, the first line and the trailer line.
set(CONSOLE_DEBIAN_VERSION "")
if(EXISTS ${_console_changelog})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_console_changelog})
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
  if(NOT _console_changelog_version MATCHES "^([^-]+)-([0-9][a-z0-9.+~]*)$")
    message(FATAL_ERROR "debian/changelog's latest entry is version ${_console_changelog_version}, "
      "which has no Debian revision: the package is built from the release's source archive, "
      "its version is the release's and a revision (${PROJECT_VERSION}-1).")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "debian/changelog's latest entry is version ${_console_changelog_version}, "
      "the project's version (project() in CMakeLists.txt) is ${PROJECT_VERSION}: "
      "one of them is out of date (a new release needs a changelog entry and a NEWS entry).")
  endif()
  set(CONSOLE_DEBIAN_VERSION ${_console_changelog_version})

  # The trailer's date, in the RFC 5322 form dpkg writes ("Tue, 22 Dec 2026
  # 00:00:00 +0000"), names the day of NEWS.
  set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR _index "${_month} - 1")
  list(GET _months ${_index} _month_name)
  if(NOT _console_trailer MATCHES "  [A-Z][a-z][a-z], 0?${_day} ${_month_name} ${_year} [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [+-][0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR "debian/changelog: the latest entry's date '${_console_trailer}' is not "
      "the release's date in NEWS, ${CONSOLE_RELEASE_DATE}")
  endif()
endif()

unset(_console_changelog)
unset(_console_news)
unset(_console_heading)
unset(_console_trailer)
unset(_console_changelog_name)
unset(_console_changelog_version)
unset(_console_news_heading)
foreach(v _index _months _month_name _day _year _month _y _m _era _year_of_era _day_of_year _day_of_era)
  unset(${v})
endforeach()
