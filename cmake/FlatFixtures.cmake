# Flat fixture images: each <dir>/*.s is assembled and linked into a flat
# image with no start-up code and no header, so every byte sits where the
# file puts it; "<name>.sym" holds its base and its labels (nm -n). An image
# links at 0x08000000 unless its source carries a line "@ base: 0x...".
#
# kv_add_flat_fixtures(<target> <source dir> <output dir>) adds the custom
# target <target> that builds "<output dir>/<name>.bin" and ".sym" for all.
find_program(ARM_AS arm-none-eabi-as REQUIRED)
find_program(ARM_LD arm-none-eabi-ld REQUIRED)
find_program(ARM_NM arm-none-eabi-nm REQUIRED)

function(kv_add_flat_fixtures target src_dir out_dir)
  file(GLOB sources CONFIGURE_DEPENDS ${src_dir}/*.s)
  file(GLOB includes CONFIGURE_DEPENDS ${src_dir}/*.inc)
  set(outputs)
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    set(fixture_base 0x08000000)
    file(STRINGS ${src} base_line REGEX "^@ base: 0x[0-9A-Fa-f]+")
    if(base_line)
      string(REGEX REPLACE "^@ base: (0x[0-9A-Fa-f]+).*" "\\1" fixture_base "${base_line}")
    endif()
    set(work ${out_dir}/${name})
    add_custom_command(
      OUTPUT ${work}.bin ${work}.sym
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${ARM_AS} -mcpu=arm7tdmi --fatal-warnings -I ${src_dir} -o ${work}.o ${src}
      COMMAND ${ARM_LD} -Ttext=${fixture_base} -e ${fixture_base} -o ${work}.elf ${work}.o
      COMMAND ${ARM_OBJCOPY} -O binary -j .text ${work}.elf ${work}.bin
      COMMAND sh -c "echo base ${fixture_base} > ${work}.sym && ${ARM_NM} -n ${work}.elf >> ${work}.sym"
      DEPENDS ${src} ${includes}
      COMMENT "Assembling fixture ${name}.s"
      VERBATIM)
    list(APPEND outputs ${work}.bin ${work}.sym)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
