# Read by ctest before it runs anything: one test per GoogleTest suite of an executable, so that a process starts per
# suite instead of per test case (a sanitized process start costs more than most test cases). The executable is
# listed when ctest runs, so a new test case needs no new configure. Set by the including file: OST_TEST_EXE,
# OST_TEST_DIR.
execute_process(COMMAND "${OST_TEST_EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${OST_TEST_DIR}"
                OUTPUT_VARIABLE _ost_list ERROR_VARIABLE _ost_list_error RESULT_VARIABLE _ost_list_result
                TIMEOUT 60)
get_filename_component(_ost_exe_name "${OST_TEST_EXE}" NAME)
if(NOT _ost_list_result EQUAL 0)
  # A test that fails and shows why, instead of silently running fewer tests.
  add_test("${_ost_exe_name}.Listing" "${OST_TEST_EXE}" --gtest_list_tests)
  return()
endif()
string(REGEX MATCHALL "(^|\n)[^ \n#][^ \n]*\\." _ost_suites "${_ost_list}")
if(NOT _ost_suites)
  add_test("${_ost_exe_name}.NoTests" "${CMAKE_COMMAND}" -E false)
endif()
foreach(_ost_suite IN LISTS _ost_suites)
  string(STRIP "${_ost_suite}" _ost_suite)
  string(REGEX REPLACE "\\.$" "" _ost_suite "${_ost_suite}")
  add_test("${_ost_suite}" "${OST_TEST_EXE}" "--gtest_filter=${_ost_suite}.*")
  set_tests_properties("${_ost_suite}" PROPERTIES TIMEOUT 600 WORKING_DIRECTORY "${OST_TEST_DIR}")
endforeach()
