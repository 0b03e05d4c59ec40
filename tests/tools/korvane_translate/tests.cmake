# The translator's tests link its library, read flat fixture images
# (fixtures/*.s, cmake/FlatFixtures.cmake) through the finder's fixture
# loader, and run the built program.
include(${PROJECT_SOURCE_DIR}/cmake/FlatFixtures.cmake)

set(kv_translate_fixture_out ${PROJECT_BINARY_DIR}/translate_fixtures)
kv_add_flat_fixtures(translate_fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures ${kv_translate_fixture_out})
add_dependencies(tools_tests translate_fixtures korvane_translate)
target_link_libraries(tools_tests PRIVATE korvane_translate_lib)
target_compile_definitions(tools_tests PRIVATE
  KV_FINDER_FIXTURE_DIR="${kv_translate_fixture_out}"
  KV_TRANSLATE_EXE="$<TARGET_FILE:korvane_translate>")

# The kit's hand translation, which the translator's cut is compared with.
target_sources(tools_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/src/runtime/core/protocol_kit_program.cpp)
