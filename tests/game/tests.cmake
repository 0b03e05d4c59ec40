# Test drivers: small programs around the session runner with launch records
# of their own, run end to end by game_tests.
add_executable(kv_hires_driver ${CMAKE_CURRENT_LIST_DIR}/drivers/hires_driver.cpp)
target_link_libraries(kv_hires_driver PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,korvane_core>)
kv_link_tables(kv_hires_driver kv_tables_default)
add_dependencies(game_tests kv_hires_driver)
target_compile_definitions(game_tests PRIVATE KV_HIRES_DRIVER="$<TARGET_FILE:kv_hires_driver>")
add_executable(kv_sound_source_driver ${CMAKE_CURRENT_LIST_DIR}/drivers/sound_source_driver.cpp)
target_link_libraries(kv_sound_source_driver PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,korvane_core>)
kv_link_tables(kv_sound_source_driver kv_tables_default)
add_dependencies(game_tests kv_sound_source_driver)
target_compile_definitions(game_tests PRIVATE KV_SOUND_SOURCE_DRIVER="$<TARGET_FILE:kv_sound_source_driver>")
add_executable(kv_mod_state_driver ${CMAKE_CURRENT_LIST_DIR}/drivers/mod_state_driver.cpp)
target_link_libraries(kv_mod_state_driver PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,korvane_core>)
kv_link_tables(kv_mod_state_driver kv_tables_default)
add_dependencies(game_tests kv_mod_state_driver)
target_compile_definitions(game_tests PRIVATE KV_MOD_STATE_DRIVER="$<TARGET_FILE:kv_mod_state_driver>")
add_executable(kv_plain_runner_driver ${CMAKE_CURRENT_LIST_DIR}/drivers/plain_runner_driver.cpp)
target_link_libraries(kv_plain_runner_driver PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,korvane_core>)
kv_link_tables(kv_plain_runner_driver kv_tables_default)
add_dependencies(game_tests kv_plain_runner_driver)
target_compile_definitions(game_tests PRIVATE KV_PLAIN_RUNNER_DRIVER="$<TARGET_FILE:kv_plain_runner_driver>")
add_executable(kv_rom_data_driver ${CMAKE_CURRENT_LIST_DIR}/drivers/rom_data_driver.cpp)
target_link_libraries(kv_rom_data_driver PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,korvane_core>)
kv_link_tables(kv_rom_data_driver kv_tables_default)
add_dependencies(game_tests kv_rom_data_driver)
target_compile_definitions(game_tests PRIVATE KV_ROM_DATA_DRIVER="$<TARGET_FILE:kv_rom_data_driver>")
# Built beside the program, whose overlay toolchain its run-time translation uses.
add_executable(kv_mod_plugin_driver ${CMAKE_CURRENT_LIST_DIR}/drivers/mod_plugin_driver.cpp)
target_link_libraries(kv_mod_plugin_driver PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,korvane_core>)
kv_link_tables(kv_mod_plugin_driver kv_tables_default)
set_target_properties(kv_mod_plugin_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_dependencies(kv_mod_plugin_driver overlay_toolchain)
add_dependencies(game_tests kv_mod_plugin_driver)
target_compile_definitions(game_tests PRIVATE KV_MOD_PLUGIN_DRIVER="$<TARGET_FILE:kv_mod_plugin_driver>")

# The program in a window on a real X display: labelled "display", run under
# xvfb-run.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
kv_add_test_executable(game_display_tests display ${CMAKE_CURRENT_LIST_DIR}/windowed_session_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/game_layer_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/preboot_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/game_card_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/save_row_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/player_road_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/settings_road_displaytest.cpp)
target_link_libraries(game_display_tests PRIVATE PkgConfig::X11)

# Sunvault translated for one test image (runner_mode3), built as a user
# builds the translated program, run end to end by game_tests.
kv_translated_tables(kv_tables_runner_mode3 ROM ${KV_ROM_DIR}/runner_mode3.gba DEPENDS test_roms OPTIMIZE -O1)
kv_add_program(Sunvault_runner_mode3 kv_tables_runner_mode3)
add_dependencies(game_tests Sunvault_runner_mode3)
target_compile_definitions(game_tests PRIVATE KV_TRANSLATED_SUNVAULT="$<TARGET_FILE:Sunvault_runner_mode3>")

# The box-art step's child, in place of the program: it logs what it was given
# and answers with its folder's fixtures.
add_executable(kv_boxart_child ${CMAKE_CURRENT_LIST_DIR}/drivers/boxart_child.cpp)
add_dependencies(game_tests kv_boxart_child)
target_compile_definitions(game_tests PRIVATE KV_BOXART_CHILD="$<TARGET_FILE:kv_boxart_child>")
