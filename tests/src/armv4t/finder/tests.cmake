# The finder's fixture kit (fixtures/*.s), built as flat images with their
# labels (cmake/FlatFixtures.cmake). finder_fixture.h loads "<name>.bin" and
# "<name>.sym" from KV_FINDER_FIXTURE_DIR.
include(${PROJECT_SOURCE_DIR}/cmake/FlatFixtures.cmake)

set(kv_finder_fixture_out ${PROJECT_BINARY_DIR}/finder_fixtures)
kv_add_flat_fixtures(finder_fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures ${kv_finder_fixture_out})
foreach(tests armv4t_tests armv4t_fake_tests)
  add_dependencies(${tests} finder_fixtures)
  target_compile_definitions(${tests} PRIVATE KV_FINDER_FIXTURE_DIR="${kv_finder_fixture_out}")
endforeach()
