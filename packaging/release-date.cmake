# The release's time, from the heading "proizvodi VERSION (YYYY-MM-DD HH:MM UTC)" of the newest
# entry of NEWS, in seconds since 1970: the time every file of a package is given, unless the
# one who packs sets SOURCE_DATE_EPOCH, so that two builds of one release give the same bytes.
file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS release_heading LIMIT_COUNT 1
     REGEX "^proizvodi [0-9.]+ \\([0-9-]+ [0-9:]+ UTC\\)$")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS)
if(NOT release_heading MATCHES
   "\\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9]) ([0-9][0-9]):([0-9][0-9]) UTC\\)$")
  message(FATAL_ERROR "NEWS starts with no heading \"proizvodi VERSION (YYYY-MM-DD HH:MM UTC)\"")
endif()
set(release_parts ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4}
    ${CMAKE_MATCH_5})
# without their leading zeros, which would make octal numbers of them
foreach(part RANGE 1 5)
  math(EXPR index "${part} - 1")
  list(GET release_parts ${index} value)
  string(REGEX REPLACE "^0+([0-9])" "\\1" release_part_${part} "${value}")
endforeach()
# days since 1970-01-01 of a date in the proleptic Gregorian calendar, the year counted from
# March so that a leap day comes last
if(release_part_2 LESS_EQUAL 2)
  math(EXPR year "${release_part_1} - 1")
else()
  set(year ${release_part_1})
endif()
math(EXPR day_of_year
     "(153 * ((${release_part_2} + 9) % 12) + 2) / 5 + ${release_part_3} - 1")
math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${day_of_year} - 719468")
math(EXPR PROIZVODI_RELEASE_EPOCH
     "${days} * 86400 + ${release_part_4} * 3600 + ${release_part_5} * 60")
