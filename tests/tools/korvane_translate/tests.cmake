# The translator's tests link its library, read flat fixture images
# (fixtures/*.s, cmake/FlatFixtures.cmake) through the finder's fixture
# loader, and run the built program.
include(${PROJECT_SOURCE_DIR}/cmake/FlatFixtures.cmake)

set(kv_translate_fixture_out ${PROJECT_BINARY_DIR}/translate_fixtures)
kv_flat_fixtures(translate_fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures ${kv_translate_fixture_out})
add_dependencies(tools_tests translate_fixtures korvane_translate)
target_link_libraries(tools_tests PRIVATE korvane_translate_lib)
target_compile_definitions(tools_tests PRIVATE
  KV_FINDER_FIXTURE_DIR="${kv_translate_fixture_out}"
  KV_TRANSLATE_EXE="$<TARGET_FILE:korvane_translate>")

# The kit's hand translation, which the translator's cut is compared with.
target_sources(tools_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/src/runtime/core/protocol_kit_program.cpp)

# The protocol kit translated by the program under the prefix "kit_" and
# linked into the runtime tests, whose protocol kit tests then run it beside
# the hand translation, against the forced interpreter.
kv_translated_tables(kv_translated_kit ROM ${KV_ROM_DIR}/protocol_kit.gba
                     CONFIG ${PROJECT_SOURCE_DIR}/tests/roms/protocol_kit.toml PREFIX kit_ DEPENDS test_roms UNITY)
kv_link_tables(runtime_tests kv_translated_kit)
target_sources(runtime_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/translated_kit_program.cpp)
kv_tail_call_sources(${CMAKE_CURRENT_LIST_DIR}/translated_kit_program.cpp)

# The built-in form as a game build writes it (the stand-in BIOS and the kit
# without a prefix, with their static registrations), compiled under the
# build's flags; it is linked nowhere.
kv_translated_tables(kv_translated_builtin_check ROM ${KV_ROM_DIR}/protocol_kit.gba
                     BIOS ${PROJECT_BINARY_DIR}/stand_in_bios.bin CONFIG ${PROJECT_SOURCE_DIR}/tests/roms/protocol_kit.toml
                     DEPENDS test_roms stand_in_bios)
add_dependencies(tools_tests kv_translated_builtin_check)

# The RAM templates image translated under the prefix "ramt_" with the
# configuration of its copies beside it, and linked into the runtime tests,
# whose RAM template tests run its native RAM templates against the forced
# interpreter.
kv_translated_tables(kv_translated_ram_templates ROM ${KV_ROM_DIR}/ram_templates.gba
                     CONFIG ${PROJECT_SOURCE_DIR}/tests/roms/ram_templates.toml PREFIX ramt_ DEPENDS test_roms UNITY)
kv_link_tables(runtime_tests kv_translated_ram_templates)
