# The decoder listings (listings/*.s): each is assembled and linked at
# 0x08000000 into a flat binary that listing_test.cpp reads beside its source.
find_program(ARM_AS arm-none-eabi-as REQUIRED)
find_program(ARM_LD arm-none-eabi-ld REQUIRED)

set(kv_listing_src ${CMAKE_CURRENT_LIST_DIR}/listings)
set(kv_listing_out ${PROJECT_BINARY_DIR}/cpu_listings)
set(kv_listing_bins)
foreach(name arm thumb)
  set(work ${kv_listing_out}/${name})
  add_custom_command(
    OUTPUT ${kv_listing_out}/${name}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kv_listing_out}
    COMMAND ${ARM_AS} -mcpu=arm7tdmi --fatal-warnings -o ${work}.o ${kv_listing_src}/${name}.s
    COMMAND ${ARM_LD} -Ttext=0x08000000 -e 0x08000000 -o ${work}.elf ${work}.o
    COMMAND ${ARM_OBJCOPY} -O binary -j .text ${work}.elf ${kv_listing_out}/${name}.bin
    DEPENDS ${kv_listing_src}/${name}.s
    COMMENT "Assembling decoder listing ${name}.s"
    VERBATIM)
  list(APPEND kv_listing_bins ${kv_listing_out}/${name}.bin)
endforeach()
add_custom_target(cpu_listings ALL DEPENDS ${kv_listing_bins})
add_dependencies(armv4t_tests cpu_listings)
target_compile_definitions(armv4t_tests PRIVATE KV_CPU_LISTING_DIR="${kv_listing_out}")
