# kelvane_add_suite_tests(<target> [TIMEOUT <seconds>] [RELEASE_SUITES <regex>]
#                         [ENVIRONMENT <NAME=value>...])
#
# Registers a GoogleTest program with CTest as one entry per test suite (every test
# of "Suite" or "Prefix/Suite" runs in one process with --gtest_filter=Suite.*),
# not one per test: starting a sanitizer-built program costs more than most of
# its tests. A failing entry's output names the failed tests; skipped tests are
# listed in it too (the entry passes).
#
# The suites are listed when CTest runs (the program is asked for
# --gtest_list_tests), so a new test or suite needs no CMake run. A program that
# is not built, or cannot list its tests, gives one failing entry
# <target>_NOT_BUILT or <target>_LIST_FAILED instead of a silent empty run.
#
# Suites whose name matches RELEASE_SUITES (".*" for all) also carry the label
# "release": the plain optimised build runs those (see the Makefile's
# test-release).
set(KELVANE_SUITE_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/SuiteTestsAddTests.cmake")

function(kelvane_add_suite_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT;RELEASE_SUITES" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(_suite_target [==[${target}]==])
set(_suite_exe [==[$<TARGET_FILE:${target}>]==])
set(_suite_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(_suite_timeout [==[${ARG_TIMEOUT}]==])
set(_suite_release [==[${ARG_RELEASE_SUITES}]==])
set(_suite_environment [==[${ARG_ENVIRONMENT}]==])
include([==[${KELVANE_SUITE_TESTS_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
  if(ARG_RELEASE_SUITES)
    add_dependencies(release_tests ${target})
  endif()
endfunction()
