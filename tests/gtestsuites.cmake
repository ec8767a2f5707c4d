# Read by ctest before it runs anything: the GoogleTest suites of an executable, a few to a ctest test, so that
# a process starts per few suites instead of per test case (a sanitized process start and its leak check at the
# end cost more than most suites). A test is named after its suites ("A+B+C"), so -R finds a suite. The executable
# is listed when ctest runs, so a new test case needs no new configure. Set by the including file: OST_TEST_EXE,
# OST_TEST_DIR.
set(_ost_suites_per_test 4)
# The listing needs no leak check; ctest's own environment, which the tests inherit, is put back after it.
set(_ost_saved_asan "$ENV{ASAN_OPTIONS}")
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND "${OST_TEST_EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${OST_TEST_DIR}"
                OUTPUT_VARIABLE _ost_list ERROR_VARIABLE _ost_list_error RESULT_VARIABLE _ost_list_result
                TIMEOUT 60)
set(ENV{ASAN_OPTIONS} "${_ost_saved_asan}")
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
set(_ost_chunk)
list(LENGTH _ost_suites _ost_count)
set(_ost_index 0)
foreach(_ost_suite IN LISTS _ost_suites)
  string(STRIP "${_ost_suite}" _ost_suite)
  string(REGEX REPLACE "\\.$" "" _ost_suite "${_ost_suite}")
  list(APPEND _ost_chunk "${_ost_suite}")
  math(EXPR _ost_index "${_ost_index} + 1")
  list(LENGTH _ost_chunk _ost_chunk_size)
  if(_ost_chunk_size EQUAL _ost_suites_per_test OR _ost_index EQUAL _ost_count)
    list(JOIN _ost_chunk "+" _ost_name)
    list(JOIN _ost_chunk ".*:" _ost_filter)
    add_test("${_ost_name}" "${OST_TEST_EXE}" "--gtest_filter=${_ost_filter}.*")
    set_tests_properties("${_ost_name}" PROPERTIES TIMEOUT 900 WORKING_DIRECTORY "${OST_TEST_DIR}")
    set(_ost_chunk)
  endif()
endforeach()
