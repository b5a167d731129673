# Writes GROUPS_FILE: the CTest tests of the GoogleTest program
# TEST_EXECUTABLE, one for each group of at most TESTS_PER_GROUP tests of a
# suite (cmake/TestGroups.cmake). Run with cmake -P after the program is
# built.
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE _listed ERROR_VARIABLE _errors RESULT_VARIABLE _result TIMEOUT 60)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} did not list its tests (${_result}):\n${_listed}${_errors}")
endif()
string(REPLACE "|" ";" _environment "${TEST_ENVIRONMENT}")

# "Suite." lines, each followed by its "  Test" lines; a typed or
# parameterised one carries a comment ("  # GetParam() = ...") that may hold
# anything, and goes first. Disabled tests do not run.
string(REGEX REPLACE " *#[^\n]*" "" _listed "${_listed}")
string(REGEX REPLACE "[][;\\\\]" "" _listed "${_listed}")
string(REPLACE "\n" ";" _lines "${_listed}")

set(_text "")
set(_suite "")
set(_tests "")
macro(write_suite)
  list(LENGTH _tests _count)
  set(_names "")
  set(_filters "")
  set(_sizes "")
  if(_count GREATER 0 AND _count LESS_EQUAL TESTS_PER_GROUP)
    set(_names "${_suite}")
    set(_filters "${_suite}.*")
    set(_sizes ${_count})
  elseif(_count GREATER 0)
    math(EXPR _last_start "(${_count} - 1) / ${TESTS_PER_GROUP} * ${TESTS_PER_GROUP}")
    foreach(_start RANGE 0 ${_last_start} ${TESTS_PER_GROUP})
      list(SUBLIST _tests ${_start} ${TESTS_PER_GROUP} _chunk)
      list(LENGTH _chunk _size)
      list(TRANSFORM _chunk PREPEND "${_suite}.")
      string(JOIN ":" _filter ${_chunk})
      math(EXPR _part "${_start} / ${TESTS_PER_GROUP}")
      list(APPEND _names "${_suite}.${_part}")
      list(APPEND _filters "${_filter}")
      list(APPEND _sizes ${_size})
    endforeach()
  endif()
  foreach(_name _filter _size IN ZIP_LISTS _names _filters _sizes)
    math(EXPR _cost "${_size} * ${WEIGHT}")
    string(APPEND _text
           "add_test([==[${_name}]==] \"${TEST_EXECUTABLE}\" [==[--gtest_filter=${_filter}]==])\n"
           "set_tests_properties([==[${_name}]==] PROPERTIES COST ${_cost} PROCESSORS ${PROCESSORS} ENVIRONMENT [==[${_environment}]==])\n")
  endforeach()
  set(_tests "")
endmacro()

set(_all_count 0)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ ].*)\\.$")
    write_suite()
    set(_suite "${CMAKE_MATCH_1}")
  elseif(_line MATCHES "^  +([^ ]+)$")
    set(_test "${CMAKE_MATCH_1}")
    if(NOT _test MATCHES "^DISABLED_")
      list(APPEND _tests "${_test}")
      math(EXPR _all_count "${_all_count} + 1")
    endif()
  endif()
endforeach()
if(WHOLE)
  # The whole program, or its parts (cmake/TestGroups.cmake), in place of
  # the groups.
  set(_text "")
  math(EXPR _parts "(${_all_count} * ${WEIGHT} + ${PART_COST} - 1) / ${PART_COST}")
  if(_parts LESS 1)
    set(_parts 1)
  endif()
  math(EXPR _cost "${_all_count} * ${WEIGHT} / ${_parts}")
  math(EXPR _last "${_parts} - 1")
  foreach(_part RANGE ${_last})
    set(_name "${TARGET}")
    if(_parts GREATER 1)
      set(_name "${TARGET}.${_part}")
    endif()
    string(APPEND _text
           "add_test([==[${_name}]==] \"${BASH}\" \"${PART_SCRIPT}\" \"${TEST_EXECUTABLE}\" ${_parts} ${_part})\n"
           "set_tests_properties([==[${_name}]==] PROPERTIES COST ${_cost} PROCESSORS ${PROCESSORS} ENVIRONMENT [==[${_environment}]==])\n")
  endforeach()
else()
  write_suite()
endif()
file(WRITE "${GROUPS_FILE}" "${_text}")
