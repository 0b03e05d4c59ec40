# The tables of translated code: the seven units of the generated folder
# (four of translated game functions, the translated BIOS, the dispatch tables
# with the native RAM templates, the symbol map) as a static library of their
# own. The core holds none of them; every executable links one such library
# whole: the default one (the empty units in generated/) or a translation.
#
# kv_translated_tables(<name> [ROM <image>] [BIOS <image>] [CONFIG <file>...]
#                      [PREFIX <symbol prefix>] [DEPENDS <target or file>...]
#                      [OPTIMIZE <flag>] [UNITY])
#
# Runs korvane_translate at build time into ${PROJECT_BINARY_DIR}/translated/<name>
# and builds the units it writes into the static library <name>. Without a
# prefix the units are the built-in form (the names the runtime links against,
# registered before main); with one they form a native program
# `<prefix>native_program` that a test selects itself. DEPENDS names what
# makes the images (their targets), OPTIMIZE an optimisation flag for the
# generated units alone (a test build may trade their speed for its build
# time), UNITY compiles the seven units as one (they include the same large
# runtime header, which then is read once; the units of a small test image
# are cheap beside it). Generated sources live in the build tree only.
#
# kv_link_tables(<target> <tables>) links <tables> whole into <target>, so the
# units that register themselves before main are kept.
include_guard(GLOBAL)

function(kv_translated_unit_files var folder)
  set(units)
  foreach(unit recompiled_000 recompiled_001 recompiled_002 recompiled_003 bios_recompiled dispatch_table symbol_map)
    list(APPEND units ${folder}/${unit}.cpp)
  endforeach()
  set(${var} ${units} PARENT_SCOPE)
endfunction()

# The library of `units`, compiled with the core's include folders and
# definitions. The tables call the runtime, so the core's archive follows them
# on every link line; it is named by its file, since a program links the core
# target itself whole.
function(kv_tables_library name)
  add_library(${name} STATIC ${ARGN})
  # Straight runs keep guest registers in locals and store them back at
  # every way out; packing those stores into vectors costs the hot path
  # shuffles on every instruction.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${name} PRIVATE -fno-tree-slp-vectorize)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${KV_CORE_DEFINITIONS})
  target_link_libraries(${name} INTERFACE $<TARGET_FILE:korvane_core>)
endfunction()

function(kv_translated_tables name)
  cmake_parse_arguments(ARG "UNITY" "ROM;BIOS;PREFIX;OPTIMIZE" "CONFIG;DEPENDS" ${ARGN})
  if(NOT ARG_ROM AND NOT ARG_BIOS)
    message(FATAL_ERROR "kv_translated_tables(${name}): give ROM, BIOS or both")
  endif()
  set(out ${PROJECT_BINARY_DIR}/translated/${name})
  set(args)
  set(inputs)
  if(ARG_ROM)
    list(APPEND args --rom ${ARG_ROM})
    list(APPEND inputs ${ARG_ROM})
  endif()
  if(ARG_BIOS)
    list(APPEND args --bios ${ARG_BIOS})
    list(APPEND inputs ${ARG_BIOS})
  endif()
  foreach(config IN LISTS ARG_CONFIG)
    list(APPEND args --config ${config})
    list(APPEND inputs ${config})
  endforeach()
  if(ARG_PREFIX)
    list(APPEND args --prefix ${ARG_PREFIX})
  endif()
  kv_translated_unit_files(units ${out})
  add_custom_command(
    OUTPUT ${units}
    COMMAND korvane_translate ${args} --out ${out}
    DEPENDS korvane_translate ${inputs} ${ARG_DEPENDS}
    COMMENT "Translating ${name}"
    VERBATIM)
  kv_tables_library(${name} ${units})
  if(ARG_OPTIMIZE)
    target_compile_options(${name} PRIVATE ${ARG_OPTIMIZE})
  endif()
  if(ARG_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
endfunction()

function(kv_link_tables target tables)
  target_link_libraries(${target} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,${tables}>)
endfunction()
