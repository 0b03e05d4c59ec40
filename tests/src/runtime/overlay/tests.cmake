# The overlay tests build real overlay libraries with the shipped tcc and the
# GCC-compatible driver against the overlay header beside the program, from
# guest functions in flat fixture images (fixtures/*.s, see
# cmake/FlatFixtures.cmake).
include(${PROJECT_SOURCE_DIR}/cmake/FlatFixtures.cmake)
set(kv_overlay_fixture_out ${PROJECT_BINARY_DIR}/overlay_fixtures)
kv_flat_fixtures(overlay_fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures ${kv_overlay_fixture_out})
foreach(tests runtime_tests runtime_slow_tests runtime_thread_tests)
  target_compile_definitions(${tests} PRIVATE KV_BUILD_DIR="${PROJECT_BINARY_DIR}"
                             KV_OVERLAY_HEADER="${KV_OVERLAY_HEADER}"
                             KV_FINDER_FIXTURE_DIR="${kv_overlay_fixture_out}")
  add_dependencies(${tests} overlay_toolchain overlay_fixtures)
  target_sources(${tests} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/overlay_unit.cpp)
endforeach()
