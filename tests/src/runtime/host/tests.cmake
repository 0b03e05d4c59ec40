# Stand-in scaler libraries for the pixel-smoothing tests, each built as
# "korvane-hqx.so" in a folder of its own, as the program would find it.
# Each variant is "<name>:<entry-point switches separated by commas>".
if(TARGET runtime_fake_tests)
  foreach(spec "full:KV_HQX_INIT,KV_HQX_HQ2X,KV_HQX_HQ3X_HQ4X"
               "hq2x_only:KV_HQX_INIT,KV_HQX_HQ2X"
               "no_init:KV_HQX_HQ2X,KV_HQX_HQ3X_HQ4X")
    string(REPLACE ":" ";" spec "${spec}")
    list(GET spec 0 variant)
    list(GET spec 1 defines)
    string(REPLACE "," ";" defines "${defines}")
    add_library(kvtest_hqx_${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/hqx_test_library.c)
    set_target_properties(kvtest_hqx_${variant} PROPERTIES PREFIX "" OUTPUT_NAME korvane-hqx
                          LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/hqx/${variant})
    target_compile_definitions(kvtest_hqx_${variant} PRIVATE ${defines})
    string(TOUPPER ${variant} upper)
    target_compile_definitions(runtime_fake_tests PRIVATE
                               KV_HQX_LIBRARY_${upper}="$<TARGET_FILE:kvtest_hqx_${variant}>")
    add_dependencies(runtime_fake_tests kvtest_hqx_${variant})
  endforeach()
endif()

# The project's own scaler library, where the program finds it.
if(TARGET runtime_fake_tests)
  target_compile_definitions(runtime_fake_tests PRIVATE KV_HQX_LIBRARY_BUILT="$<TARGET_FILE:korvane-hqx>")
  add_dependencies(runtime_fake_tests korvane-hqx)
endif()

# The window tests read the menu fonts the build places beside the program.
if(TARGET runtime_fake_tests)
  target_compile_definitions(runtime_fake_tests PRIVATE KV_MENU_FONT_DIR="${PROJECT_BINARY_DIR}/assets/fonts")
  add_dependencies(runtime_fake_tests menu_fonts)
endif()

# Tests that need a real X display: labelled "display", run under xvfb-run.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
kv_add_test_executable(runtime_display_tests display ${CMAKE_CURRENT_LIST_DIR}/host_window_displaytest.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/hd_gpu_renderer_displaytest.cpp)
target_link_libraries(runtime_display_tests PRIVATE PkgConfig::X11)
