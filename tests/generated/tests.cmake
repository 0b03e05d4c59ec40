# The generated tests run the stand-in BIOS translated by the program: its
# tables, linked whole, take the place of the default (empty) ones.
kv_link_tables(generated_tests kv_tables_stand_in_bios)
if(NOT TARGET generated_slow_tests)
  return()
endif()

# The differential suite runs its images over the translated stand-in BIOS too.
kv_link_tables(generated_slow_tests kv_tables_stand_in_bios)

# The differential suite's images, each translated under its own prefix
# ("<image>_") and linked whole into generated_slow_tests: the runner's images,
# the bridge soak, the BIOS call images, the protocol kit, the code-copying
# image, the self-modifying image (its IWRAM routine served by templates), the
# template overlays image (work RAM code swapped and rewritten by HBlank DMA),
# the images of status-register transfers, stores into the prefetched
# instructions, ARM entry at a halfword address, undefined instructions, a
# Halt that never ends and one that ends at once, interrupt handlers that
# never return, the cycle-count table, code across 128K blocks of the
# cartridge, the DMA units and the HBlank and priority DMA timed by the
# timer, and the two CPU-bound bench images. An image's
# translator configuration (what discovery cannot find) is the file
# <image>.toml beside its source.
# The generated units are compiled at -O1, the seven of an image as one: they
# only have to be right here, and the suite's build stays short.
file(GLOB kv_runner_images CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/roms/runner_*.c)
set(kv_differential_images bridge_soak bios_calls bios_vblank_wait protocol_kit ram_templates runner_bx_halfword
    runner_block_regions runner_code_blocks runner_cycle_table runner_dma_units runner_halt_masked runner_halt_pending runner_io_load_run runner_io_store_run runner_irq_ack_run runner_hand_calls runner_irq_leave runner_iwram_cycle runner_prefetch runner_self_modify
    runner_spsr_user runner_timed_dma runner_undefined
    template_overlays)
foreach(source IN LISTS kv_runner_images)
  get_filename_component(image ${source} NAME_WE)
  list(APPEND kv_differential_images ${image})
endforeach()
list(SORT kv_differential_images)

set(kv_image_list "")
function(kv_differential_image image rom make_rom)
  set(config)
  set(source ${PROJECT_SOURCE_DIR}/tests/roms/${image}.c)
  set(uses_hw_check FALSE)
  if(EXISTS ${source})
    file(READ ${source} text)
    string(FIND "${text}" "#include \"hw_check.h\"" at)
    if(NOT at EQUAL -1)
      set(uses_hw_check TRUE)
    endif()
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/tests/roms/${image}.toml)
    set(config CONFIG ${PROJECT_SOURCE_DIR}/tests/roms/${image}.toml)
  elseif(EXISTS ${PROJECT_SOURCE_DIR}/bench/roms/${image}.toml)
    set(config CONFIG ${PROJECT_SOURCE_DIR}/bench/roms/${image}.toml)
  elseif(uses_hw_check)
    # The self-checking hardware images share the configuration of their header.
    set(config CONFIG ${PROJECT_SOURCE_DIR}/tests/roms/common/hw_check.toml)
  endif()
  kv_translated_tables(kv_differential_${image} ROM ${rom} ${config} PREFIX ${image}_ DEPENDS ${make_rom}
                       OPTIMIZE -O1 UNITY)
  kv_link_tables(generated_slow_tests kv_differential_${image})
  set(kv_image_list "${kv_image_list}KV_TRANSLATED_IMAGE(${image}, \"${rom}\")\n" PARENT_SCOPE)
endfunction()
foreach(image IN LISTS kv_differential_images)
  kv_differential_image(${image} ${KV_ROM_DIR}/${image}.gba test_roms)
endforeach()
kv_differential_image(cpu_loop ${PROJECT_BINARY_DIR}/bench/cpu_loop.gba bench_roms)
kv_differential_image(iwram_loop ${PROJECT_BINARY_DIR}/bench/iwram_loop.gba bench_roms)

set(kv_image_list_dir ${CMAKE_CURRENT_BINARY_DIR}/translated_images)
file(CONFIGURE OUTPUT ${kv_image_list_dir}/translated_images.inc CONTENT "${kv_image_list}")
target_sources(generated_slow_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/translated_images.cpp)
target_include_directories(generated_slow_tests PRIVATE ${kv_image_list_dir})

# The workload images of bench/roms, run through Sunvault on every path.
add_dependencies(generated_slow_tests bench_roms)
target_compile_definitions(generated_slow_tests PRIVATE KV_WORKLOAD_DIR="${PROJECT_BINARY_DIR}/bench")
