# The stand-in BIOS translated by the program and linked into the generated
# tests ahead of the core library: its table and translated routines replace
# the built-in (empty) BIOS units.
set(kv_bios_out ${PROJECT_BINARY_DIR}/translated_stand_in_bios)
set(kv_bios_units ${kv_bios_out}/bios_recompiled.cpp ${kv_bios_out}/dispatch_table.cpp)
add_custom_command(
  OUTPUT ${kv_bios_units}
  COMMAND korvane_translate --bios ${PROJECT_BINARY_DIR}/stand_in_bios.bin
          --config ${PROJECT_SOURCE_DIR}/assets/stand_in_bios/stand_in_bios.toml --out ${kv_bios_out}
  DEPENDS korvane_translate stand_in_bios ${PROJECT_SOURCE_DIR}/assets/stand_in_bios/stand_in_bios.toml
  COMMENT "Translating the stand-in BIOS"
  VERBATIM)
add_library(kv_translated_stand_in_bios OBJECT ${kv_bios_units})
target_include_directories(kv_translated_stand_in_bios PRIVATE ${PROJECT_SOURCE_DIR})
target_sources(generated_tests PRIVATE $<TARGET_OBJECTS:kv_translated_stand_in_bios>)
