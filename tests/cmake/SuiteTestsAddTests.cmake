# Run by CTest as it reads the test list: one entry per suite of the program
# _suite_exe (see SuiteTests.cmake for the variables).
if(NOT EXISTS "${_suite_exe}")
  add_test("${_suite_target}_NOT_BUILT" "${_suite_exe}")
  return()
endif()

execute_process(COMMAND "${_suite_exe}" --gtest_list_tests
  WORKING_DIRECTORY "${_suite_dir}"
  OUTPUT_VARIABLE _suite_listing ERROR_VARIABLE _suite_errors
  RESULT_VARIABLE _suite_result TIMEOUT 300)
if(NOT _suite_result EQUAL 0)
  message(WARNING "${_suite_exe} --gtest_list_tests failed (${_suite_result}):\n${_suite_errors}")
  add_test("${_suite_target}_LIST_FAILED" "${_suite_exe}" --gtest_list_tests)
  return()
endif()

# Suite lines start in column one and end with "." (a typed or parameterised suite
# adds "  # TypeParam = ..."); test lines are indented.
string(REPLACE ";" "\\;" _suite_listing "${_suite_listing}")
string(REPLACE "\n" ";" _suite_lines "${_suite_listing}")
foreach(_line IN LISTS _suite_lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    add_test("${_suite}" "${_suite_exe}" "--gtest_filter=${_suite}.*")
    set_tests_properties("${_suite}" PROPERTIES
      WORKING_DIRECTORY "${_suite_dir}" TIMEOUT "${_suite_timeout}")
    if(_suite_environment)
      set_tests_properties("${_suite}" PROPERTIES ENVIRONMENT "${_suite_environment}")
    endif()
    if(NOT _suite_release STREQUAL "" AND _suite MATCHES "${_suite_release}")
      set_tests_properties("${_suite}" PROPERTIES LABELS release)
    endif()
  endif()
endforeach()
