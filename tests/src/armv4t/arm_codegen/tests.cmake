# The code generator's lowerings are built into real overlay libraries with
# the shipped tcc and the GCC-compatible driver against the overlay header.
target_compile_definitions(armv4t_tests PRIVATE KV_BUILD_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(armv4t_tests overlay_toolchain)
target_sources(armv4t_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/codegen_harness.cpp
               ${PROJECT_SOURCE_DIR}/tests/src/runtime/overlay/overlay_unit.cpp)
if(TARGET armv4t_slow_tests)
  target_compile_definitions(armv4t_slow_tests PRIVATE KV_BUILD_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(armv4t_slow_tests overlay_toolchain)
  target_sources(armv4t_slow_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/codegen_harness.cpp
                 ${PROJECT_SOURCE_DIR}/tests/src/runtime/overlay/overlay_unit.cpp)
endif()
