# Registers a GoogleTest program's tests with CTest a group at a time: the
# tests of one suite, up to HALVEX_TESTS_PER_GROUP of them, run in one
# process. A process of its own for each test cost more than most of the
# tests themselves (a sanitizer build's program takes a third of a second to
# start and end), while a test that needs a clean process runs itself in one
# (support/fresh_process.h). A group is named after its suite, and a suite
# of more tests than a group holds runs as Suite.0, Suite.1...: ctest -R
# takes a suite's name, the program's --gtest_filter a test's.
#
# The groups are listed once the program is built (it lists its tests), as
# CMake's gtest_discover_tests does. `environment` is the tests'
# environment; `weight` how long a test of the program takes beside a unit
# test, so that the long groups start first; `processors` the cores a group
# keeps busy (PROCESSORS): the test script runs twice as many tests as there
# are cores, so that tests that mostly wait on the program they run fill the
# cores that tests that compute (given 2) leave.
set(HALVEX_TESTS_PER_GROUP 8)
# With HALVEX_TEST_WHOLE_PROGRAMS each program registers in place of its
# groups a run of the whole program (tests_video), or of the host's, whose
# tests run the program itself, a part at a time (tests_host.0...), each
# part about as costly as HALVEX_TEST_PART_COST unit tests: run shuffled
# (GTEST_SHUFFLE, GTEST_RANDOM_SEED), tests of every suite meet in one
# process, so a test that leaves its process changed for the tests after it
# fails there, which groups of one suite would not show. Which tests make a
# part is drawn from the seed (tests/scripts/shuffled_part.sh). The test
# script's normal pass runs so; its sanitizer pass runs the groups.
option(HALVEX_TEST_WHOLE_PROGRAMS "Run each test program whole (the long ones in parts) in place of its suites' groups" OFF)
# Parts of about thirty host tests: on two cores, five parts of ninety left
# the last one running minutes after the others had ended.
set(HALVEX_TEST_PART_COST 300)
find_program(BASH bash REQUIRED)

function(halvex_add_test_groups target environment weight processors)
  set(_groups_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_groups.cmake)
  set(_include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  # Passed through the command line, where a semicolon would split it.
  string(REPLACE ";" "|" _environment "${environment}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D GROUPS_FILE=${_groups_file}
            -D TEST_ENVIRONMENT=${_environment} -D TESTS_PER_GROUP=${HALVEX_TESTS_PER_GROUP} -D WEIGHT=${weight}
            -D PROCESSORS=${processors} -D TARGET=${target}
            -D WHOLE=${HALVEX_TEST_WHOLE_PROGRAMS} -D PART_COST=${HALVEX_TEST_PART_COST} -D BASH=${BASH}
            -D PART_SCRIPT=${PROJECT_SOURCE_DIR}/tests/scripts/shuffled_part.sh
            -P ${PROJECT_SOURCE_DIR}/cmake/TestGroupsList.cmake
    BYPRODUCTS ${_groups_file}
    VERBATIM)
  file(WRITE ${_include_file}
       "if(EXISTS \"${_groups_file}\")\n  include(\"${_groups_file}\")\nelse()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include_file})
endfunction()
