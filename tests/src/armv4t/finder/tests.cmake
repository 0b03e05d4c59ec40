# The finder's fixture kit (fixtures/*.s): each file is assembled and linked
# into a flat image, with no start-up code and no header, so every byte sits
# where the file puts it; "<name>.sym" holds its base and its labels. An image links at
# 0x08000000 unless its source carries a line "@ base: 0x...".
# finder_fixture.h loads "<name>.bin" and "<name>.sym" from KV_FINDER_FIXTURE_DIR.
find_program(ARM_AS arm-none-eabi-as REQUIRED)
find_program(ARM_LD arm-none-eabi-ld REQUIRED)
find_program(ARM_NM arm-none-eabi-nm REQUIRED)

set(kv_finder_fixture_src ${CMAKE_CURRENT_LIST_DIR}/fixtures)
set(kv_finder_fixture_out ${PROJECT_BINARY_DIR}/finder_fixtures)
file(GLOB kv_finder_fixtures CONFIGURE_DEPENDS ${kv_finder_fixture_src}/*.s)
file(GLOB kv_finder_fixture_includes CONFIGURE_DEPENDS ${kv_finder_fixture_src}/*.inc)
set(kv_finder_fixture_files)
foreach(src IN LISTS kv_finder_fixtures)
  get_filename_component(name ${src} NAME_WE)
  set(fixture_base 0x08000000)
  file(STRINGS ${src} base_line REGEX "^@ base: 0x[0-9A-Fa-f]+")
  if(base_line)
    string(REGEX REPLACE "^@ base: (0x[0-9A-Fa-f]+).*" "\\1" fixture_base "${base_line}")
  endif()
  set(work ${kv_finder_fixture_out}/${name})
  add_custom_command(
    OUTPUT ${work}.bin ${work}.sym
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kv_finder_fixture_out}
    COMMAND ${ARM_AS} -mcpu=arm7tdmi --fatal-warnings -I ${kv_finder_fixture_src} -o ${work}.o ${src}
    COMMAND ${ARM_LD} -Ttext=${fixture_base} -e ${fixture_base} -o ${work}.elf ${work}.o
    COMMAND ${ARM_OBJCOPY} -O binary -j .text ${work}.elf ${work}.bin
    COMMAND sh -c "echo base ${fixture_base} > ${work}.sym && ${ARM_NM} -n ${work}.elf >> ${work}.sym"
    DEPENDS ${src} ${kv_finder_fixture_includes}
    COMMENT "Assembling finder fixture ${name}.s"
    VERBATIM)
  list(APPEND kv_finder_fixture_files ${work}.bin ${work}.sym)
endforeach()
add_custom_target(finder_fixtures ALL DEPENDS ${kv_finder_fixture_files})
foreach(tests armv4t_tests armv4t_fake_tests)
  add_dependencies(${tests} finder_fixtures)
  target_compile_definitions(${tests} PRIVATE KV_FINDER_FIXTURE_DIR="${kv_finder_fixture_out}")
endforeach()
