# The overlay tests build real overlay libraries with the shipped tcc and the
# GCC-compatible driver against the overlay header beside the program.
target_compile_definitions(runtime_tests PRIVATE KV_BUILD_DIR="${PROJECT_BINARY_DIR}"
                           KV_OVERLAY_HEADER="${KV_OVERLAY_HEADER}")
add_dependencies(runtime_tests overlay_toolchain)
target_sources(runtime_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/overlay_unit.cpp)
