# Run by ctest (a test include file of the tests folder) for one test
# executable: lists its tests and registers one ctest test per test suite,
# "<executable>:<suite>", which runs the suite's tests in one process.
#
# A process per suite rather than per test: starting a test executable costs
# more than most of its tests (the sanitizer builds' most of all), and a suite's
# tests share their fixtures anyway. The test fails when any of its tests
# fails; `<executable> --gtest_filter=<suite>.<test>` runs one test alone.
#
# Expects kv_exe (the executable), kv_target (its name) and kv_labels.

if(NOT EXISTS "${kv_exe}")
  # Not built (a configuration that builds only some targets): say so as a
  # test that fails, as CTest does for a missing executable.
  add_test("${kv_target}:NOT_BUILT" "${kv_exe}")
  set_tests_properties("${kv_target}:NOT_BUILT" PROPERTIES LABELS "${kv_labels}")
  return()
endif()

execute_process(COMMAND "${kv_exe}" --gtest_list_tests
                OUTPUT_VARIABLE kv_listing ERROR_VARIABLE kv_listing_error
                RESULT_VARIABLE kv_listing_status TIMEOUT 60)
if(NOT kv_listing_status EQUAL 0)
  message(FATAL_ERROR "${kv_exe} --gtest_list_tests failed (${kv_listing_status}):\n${kv_listing}${kv_listing_error}")
endif()

string(REPLACE ";" "\\;" kv_listing "${kv_listing}")
string(REPLACE "\n" ";" kv_lines "${kv_listing}")
foreach(kv_line IN LISTS kv_lines)
  # A suite line starts in the first column and ends its name with a dot
  # (a typed suite adds "  # TypeParam = ..."); its tests follow indented.
  if(kv_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(kv_suite "${CMAKE_MATCH_1}")
    set(kv_name "${kv_target}:${kv_suite}")
    add_test("${kv_name}" "${kv_exe}" "--gtest_filter=${kv_suite}.*")
    set_tests_properties("${kv_name}" PROPERTIES LABELS "${kv_labels}")
  endif()
endforeach()
