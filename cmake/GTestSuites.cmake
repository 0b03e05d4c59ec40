# Run by ctest (a test include file of the tests folder) for one test
# executable: lists its tests and registers one ctest test per test suite,
# "<executable>:<suite>", which runs the suite's tests in one process. A suite
# of more than kv_chunk tests is registered in parts of that many,
# "<executable>:<suite>#<n>", so that a long table of cases (the translated
# images' differential runs) still spreads over the cores and no one process
# runs for long.
#
# A process per suite rather than per test: starting a test executable costs
# more than most of its tests (the sanitizer builds' most of all), and a suite's
# tests share their fixtures anyway. The test fails when any of its tests
# fails; `<executable> --gtest_filter=<suite>.<test>` runs one test alone.
#
# Window tests (label "display") run a process per test, as a session does:
# a second window in one process loads the GL driver again, which leaves
# allocations behind that the leak checker cannot name.
#
# Expects kv_exe (the executable), kv_target (its name) and kv_labels.

set(kv_chunk 8)
if(kv_labels STREQUAL "display")
  set(kv_chunk 1)
endif()

# Suites that hold a resource of the whole machine while they run (UdpPorts
# binds every port of the netplay range, where other suites' lobby joins look
# for a free one) run with no other test beside them.
set(kv_serial_suites UdpPorts)

# kv_properties(TEST): the labels, and RUN_SERIAL for the suites above.
macro(kv_properties kv_ctest)
  set_tests_properties("${kv_ctest}" PROPERTIES LABELS "${kv_labels}")
  list(FIND kv_serial_suites "${kv_suite}" kv_serial_at)
  if(NOT kv_serial_at EQUAL -1)
    set_tests_properties("${kv_ctest}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endmacro()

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

# kv_register(): registers the suite kv_suite, whose tests are kv_tests.
macro(kv_register)
  list(LENGTH kv_tests kv_count)
  if(kv_count GREATER 0)
    set(kv_name "${kv_target}:${kv_suite}")
    if(kv_chunk EQUAL 1)
      foreach(kv_test IN LISTS kv_tests)
        add_test("${kv_name}.${kv_test}" "${kv_exe}" "--gtest_filter=${kv_suite}.${kv_test}")
        kv_properties("${kv_name}.${kv_test}")
      endforeach()
    elseif(kv_count LESS_EQUAL kv_chunk)
      add_test("${kv_name}" "${kv_exe}" "--gtest_filter=${kv_suite}.*")
      kv_properties("${kv_name}")
    else()
      set(kv_part 0)
      set(kv_filter "")
      set(kv_in_part 0)
      foreach(kv_test IN LISTS kv_tests)
        string(APPEND kv_filter "${kv_suite}.${kv_test}:")
        math(EXPR kv_in_part "${kv_in_part} + 1")
        if(kv_in_part EQUAL kv_chunk)
          math(EXPR kv_part "${kv_part} + 1")
          add_test("${kv_name}#${kv_part}" "${kv_exe}" "--gtest_filter=${kv_filter}")
          kv_properties("${kv_name}#${kv_part}")
          set(kv_filter "")
          set(kv_in_part 0)
        endif()
      endforeach()
      if(kv_in_part GREATER 0)
        math(EXPR kv_part "${kv_part} + 1")
        add_test("${kv_name}#${kv_part}" "${kv_exe}" "--gtest_filter=${kv_filter}")
        kv_properties("${kv_name}#${kv_part}")
      endif()
    endif()
  endif()
endmacro()

string(REPLACE ";" "\\;" kv_listing "${kv_listing}")
string(REPLACE "\n" ";" kv_lines "${kv_listing}")
set(kv_suite "")
set(kv_tests "")
foreach(kv_line IN LISTS kv_lines)
  # A suite line starts in the first column and ends its name with a dot
  # (a typed suite adds "  # TypeParam = ..."); its tests follow indented
  # (a parameterised one adds "  # GetParam() = ...").
  if(kv_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    kv_register()
    set(kv_suite "${CMAKE_MATCH_1}")
    set(kv_tests "")
  elseif(kv_line MATCHES "^  ([^ #]+)")
    list(APPEND kv_tests "${CMAKE_MATCH_1}")
  endif()
endforeach()
kv_register()
