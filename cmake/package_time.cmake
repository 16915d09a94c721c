# Included by package_config.cmake before each package is made: the time every package carries,
# so that one commit gives the same bytes whenever it is packed. SOURCE_DATE_EPOCH wins when it is
# set; otherwise the time of the commit when the source tree is a git work tree of its own, and
# otherwise the midnight (UTC) that starts the newest release date in CHANGELOG.md. CPack takes
# the time of its archive entries, and of the .deb's members, from SOURCE_DATE_EPOCH.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "")
  find_program(CLASSTREE_GIT git)
  # A clone's time is its commit's, which only git reads; without git the packages would take
  # the changelog's date instead and differ from the same commit's packages made elsewhere.
  if(NOT CLASSTREE_GIT AND EXISTS "${CPACK_CLASSTREE_SOURCE_DIR}/.git")
    message(FATAL_ERROR "${CPACK_CLASSTREE_SOURCE_DIR} is a git clone, but git is not installed "
                        "to read its commit's time, which every package carries: install git, "
                        "or set SOURCE_DATE_EPOCH")
  endif()
  if(CLASSTREE_GIT)
    execute_process(
      COMMAND ${CLASSTREE_GIT} -C "${CPACK_CLASSTREE_SOURCE_DIR}" rev-parse --show-toplevel
      OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
    # A tree unpacked inside some other repository must not take that repository's time.
    if(NOT failed AND top)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${CPACK_CLASSTREE_SOURCE_DIR}" source)
      if(top STREQUAL source)
        execute_process(
          COMMAND ${CLASSTREE_GIT} -C "${source}" log -1 --format=%ct
          OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
        if(failed OR NOT epoch MATCHES "^[0-9]+$")
          set(epoch "")
        endif()
      endif()
    endif()
  endif()
  if(epoch STREQUAL "")
    file(STRINGS "${CPACK_CLASSTREE_SOURCE_DIR}/CHANGELOG.md" headings
         REGEX "^## [^ ]+ \\([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\\)$")
    set(newest "")
    foreach(heading IN LISTS headings)
      string(REGEX REPLACE "^.*\\(([0-9-]+)\\)$" "\\1" day "${heading}")
      if(day STRGREATER newest)
        set(newest "${day}")
      endif()
    endforeach()
    if(newest STREQUAL "")
      message(FATAL_ERROR "No git history and no \"## VERSION (YYYY-MM-DD)\" heading in "
                          "CHANGELOG.md to take the packages' time from; set SOURCE_DATE_EPOCH")
    endif()
    # Days since 1970-01-01 of a Gregorian date (Howard Hinnant's days_from_civil).
    string(REGEX MATCH "^([0-9]+)-0*([0-9]+)-0*([0-9]+)$" _ "${newest}")
    set(year ${CMAKE_MATCH_1})
    set(month ${CMAKE_MATCH_2})
    set(day ${CMAKE_MATCH_3})
    if(month LESS_EQUAL 2)
      math(EXPR year "${year} - 1")
      math(EXPR shifted_month "${month} + 9")
    else()
      math(EXPR shifted_month "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR epoch "(${era} * 146097 + ${day_of_era} - 719468) * 86400")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
