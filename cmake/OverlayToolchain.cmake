# The overlay toolchain beside the program: overlay_toolchain/include holds the
# header every run-time compiled overlay unit includes, written from the
# translated-code vocabulary and the overlay table; overlay_toolchain/tcc/tcc
# is a link to the system's Tiny C Compiler (Debian's tcc package). The same
# step writes the header's version for the loader into the core's build.
find_program(KV_TCC tcc REQUIRED)
set(KV_OVERLAY_TOOLCHAIN_DIR ${PROJECT_BINARY_DIR}/overlay_toolchain)
set(KV_OVERLAY_HEADER ${KV_OVERLAY_TOOLCHAIN_DIR}/include/overlay_runtime_arm.h)
set(KV_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/kv_generated)
set(kv_overlay_version_header ${KV_GENERATED_INCLUDE_DIR}/src/runtime/overlay/overlay_header_version.h)
set(kv_overlay_header_inputs
    ${PROJECT_SOURCE_DIR}/tools/overlay_runtime_header.py
    ${PROJECT_SOURCE_DIR}/src/runtime/core/runtime_arm_vocab.h
    ${PROJECT_SOURCE_DIR}/machine/core/gba_wait_table.h
    ${PROJECT_SOURCE_DIR}/src/runtime/overlay/overlay_callbacks.h)
add_custom_command(
  OUTPUT ${KV_OVERLAY_HEADER} ${kv_overlay_version_header}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_OVERLAY_TOOLCHAIN_DIR}/include
          ${KV_GENERATED_INCLUDE_DIR}/src/runtime/overlay
  COMMAND python3 ${PROJECT_SOURCE_DIR}/tools/overlay_runtime_header.py
          --vocab ${PROJECT_SOURCE_DIR}/src/runtime/core/runtime_arm_vocab.h
          --wait-table ${PROJECT_SOURCE_DIR}/machine/core/gba_wait_table.h
          --callbacks ${PROJECT_SOURCE_DIR}/src/runtime/overlay/overlay_callbacks.h
          --out ${KV_OVERLAY_HEADER} --version-out ${kv_overlay_version_header}
  DEPENDS ${kv_overlay_header_inputs}
  COMMENT "Writing the overlay header overlay_runtime_arm.h"
  VERBATIM)
set(kv_overlay_tcc ${KV_OVERLAY_TOOLCHAIN_DIR}/tcc/tcc)
add_custom_command(
  OUTPUT ${kv_overlay_tcc}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_OVERLAY_TOOLCHAIN_DIR}/tcc
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${KV_TCC} ${kv_overlay_tcc}
  DEPENDS ${KV_TCC}
  COMMENT "Linking the overlay toolchain's tcc to ${KV_TCC}"
  VERBATIM)
add_custom_target(overlay_toolchain ALL DEPENDS ${KV_OVERLAY_HEADER} ${kv_overlay_tcc})
add_dependencies(Sunvault overlay_toolchain)

# The loader compares libraries with the header version written above.
target_sources(kv_layer_overlay PRIVATE ${kv_overlay_version_header})
target_include_directories(kv_layer_overlay PUBLIC ${KV_GENERATED_INCLUDE_DIR})
target_include_directories(korvane_core PUBLIC ${KV_GENERATED_INCLUDE_DIR})
