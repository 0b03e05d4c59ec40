# The launcher's records compile as C11 too: one C unit includes them, and
# launcher_records_test.cpp compares its view of their layout with C++'s.
target_sources(launcher_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/launcher_records_check.c)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/launcher_records_check.c PROPERTIES
                            COMPILE_OPTIONS "-std=c11;-Wpedantic")
