# The launcher's window on a real X display: labelled "display", run under
# xvfb-run (without an X display the tests skip themselves).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
kv_add_test_executable(launcher_display_tests display ${CMAKE_CURRENT_LIST_DIR}/launcher_window_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/ui/launcher_ui_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/launcher_host_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/card_manager_host_displaytest.cpp)
target_link_libraries(launcher_display_tests PRIVATE PkgConfig::X11)

# The launcher entry over a scripted front end, which the test program
# installs in place of the real one.
kv_add_test_executable(launcher_entry_display_tests display ${CMAKE_CURRENT_LIST_DIR}/launcher_entry_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/launcher_backend_fake.cpp)
target_link_libraries(launcher_entry_display_tests PRIVATE PkgConfig::X11)

# The front end's tests read the fonts the build places beside the program.
foreach(target launcher_tests launcher_fake_tests launcher_display_tests)
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE KV_LAUNCHER_FONT_DIR="${PROJECT_BINARY_DIR}/assets/fonts")
    add_dependencies(${target} menu_fonts)
  endif()
endforeach()

# The front end's window loop in a real window, through the launcher entry,
# with its scripted driver and binding capture replaced by the test's.
kv_add_test_executable(launcher_loop_display_tests display ${CMAKE_CURRENT_LIST_DIR}/ui/launcher_loop_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/ui/card_dialog_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/ui/launcher_loop_fake.cpp)
target_link_libraries(launcher_loop_display_tests PRIVATE PkgConfig::X11)
target_compile_definitions(launcher_loop_display_tests PRIVATE KV_LAUNCHER_FONT_DIR="${PROJECT_BINARY_DIR}/assets/fonts")
add_dependencies(launcher_loop_display_tests menu_fonts)

# The launcher's test host: the launcher window as this game's pre-boot opens
# it, in a folder and with a ROM digest and BIOS check the test chooses
# (usage in tests/launcher/drivers/launcher_host.cpp). Built into a folder of
# its own, so a test sees that nothing is written beside it.
add_executable(kv_launcher_host ${CMAKE_CURRENT_LIST_DIR}/drivers/launcher_host.cpp
                                ${PROJECT_SOURCE_DIR}/tests/support/netplay_test_client.cpp
                                ${PROJECT_SOURCE_DIR}/tests/support/card_test_service.cpp)
target_link_libraries(kv_launcher_host PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,korvane_core>)
kv_link_tables(kv_launcher_host kv_tables_default)
set_target_properties(kv_launcher_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/launcher_host)
# Window tests that script it include tests/launcher/launcher_host.h.
foreach(target launcher_display_tests game_display_tests)
  add_dependencies(${target} kv_launcher_host)
  target_compile_definitions(${target} PRIVATE KV_LAUNCHER_HOST="$<TARGET_FILE:kv_launcher_host>")
endforeach()
