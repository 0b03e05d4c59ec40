# Building GBA images from ARM/Thumb assembly and C with the arm-none-eabi tools.
#
# add_gba_rom(<name> SOURCES <files...> [TITLE <12 chars>] [CODE <4 chars>]
#             [SAVE_SIGNATURE <text>] [OUTPUT <path>])
#
# Links the sources after the common start-up code (header area, stacks, data
# copy, call of main) and writes a .gba image whose header carries the title,
# the game code, the fixed value 0x96 and a valid complement. A save signature
# such as "FLASH1M_V103" is placed at a 4-byte aligned offset after the code.
# The default output is ${KV_ROM_DIR}/<name>.gba.

find_program(ARM_GCC arm-none-eabi-gcc REQUIRED)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(KV_ROM_DIR ${PROJECT_BINARY_DIR}/roms CACHE INTERNAL "Folder of built GBA images")
set(KV_ROM_COMMON ${PROJECT_SOURCE_DIR}/tests/roms/common)
set(KV_ROM_TOOL ${PROJECT_SOURCE_DIR}/tools/gba_rom_header.py)
set(KV_ROM_COMMON_START ${KV_ROM_COMMON}/crt0.s)
set(KV_ARM_CC ${ARM_GCC})
if(CCACHE_PROGRAM)
  set(KV_ARM_CC ${CCACHE_PROGRAM} ${ARM_GCC})
endif()

function(add_gba_rom name)
  cmake_parse_arguments(ARG "" "TITLE;CODE;SAVE_SIGNATURE;OUTPUT" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "add_gba_rom(${name}): no SOURCES")
  endif()
  if(NOT ARG_TITLE)
    string(TOUPPER "${name}" ARG_TITLE)
    string(SUBSTRING "${ARG_TITLE}" 0 12 ARG_TITLE)
  endif()
  if(NOT ARG_CODE)
    set(ARG_CODE "KTST")
  endif()
  if(NOT ARG_OUTPUT)
    set(ARG_OUTPUT ${KV_ROM_DIR}/${name}.gba)
  endif()

  set(srcs)
  foreach(s IN LISTS ARG_SOURCES)
    if(IS_ABSOLUTE "${s}")
      list(APPEND srcs "${s}")
    else()
      list(APPEND srcs "${CMAKE_CURRENT_SOURCE_DIR}/${s}")
    endif()
  endforeach()

  set(work ${PROJECT_BINARY_DIR}/rom_work/${name})
  set(elf ${work}/${name}.elf)
  set(raw ${work}/${name}.bin)
  set(sig_args)
  if(ARG_SAVE_SIGNATURE)
    set(sig_args --save-signature "${ARG_SAVE_SIGNATURE}")
  endif()

  # Each source is compiled on its own, through ccache where the build has it
  # (the compile commands of two configurations differ only in the object they
  # write, so the second finds them all cached), then linked after the
  # start-up code.
  set(compiles)
  set(objects)
  set(index 0)
  foreach(src IN LISTS KV_ROM_COMMON_START srcs)
    set(object ${work}/${index}.o)
    list(APPEND compiles COMMAND ${KV_ARM_CC} -mcpu=arm7tdmi -mthumb-interwork -O2 -g0
                                 -ffreestanding -fno-builtin -I${KV_ROM_COMMON} -c ${src} -o ${object})
    list(APPEND objects ${object})
    math(EXPR index "${index} + 1")
  endforeach()

  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work} ${KV_ROM_DIR}
    ${compiles}
    COMMAND ${ARM_GCC} -mcpu=arm7tdmi -mthumb-interwork -nostartfiles -nostdlib
            -T ${KV_ROM_COMMON}/gba.ld ${objects} -lgcc -o ${elf}
    COMMAND ${ARM_OBJCOPY} -O binary ${elf} ${raw}
    COMMAND ${Python3_EXECUTABLE} ${KV_ROM_TOOL} --title "${ARG_TITLE}"
            --code "${ARG_CODE}" ${sig_args} ${raw} ${ARG_OUTPUT}
    DEPENDS ${srcs} ${KV_ROM_COMMON}/crt0.s ${KV_ROM_COMMON}/gba.ld ${KV_ROM_TOOL}
    COMMENT "Building GBA image ${name}"
    VERBATIM)
endfunction()

# add_gba_roms_in(<folder> <target>): every <file>.s / <file>.c directly in
# <folder>, and every sub-folder, becomes one image named after it. Options
# come from a line "@ rom: TITLE=... CODE=... SAVE=..." (or "// rom: ...")
# in any of its sources. <target> depends on all of them.
function(add_gba_roms_in folder target)
  file(GLOB entries CONFIGURE_DEPENDS ${folder}/*)
  set(outputs)
  foreach(entry IN LISTS entries)
    get_filename_component(base ${entry} NAME_WE)
    if(base STREQUAL "common")
      continue()
    endif()
    if(IS_DIRECTORY ${entry})
      file(GLOB srcs CONFIGURE_DEPENDS ${entry}/*.s ${entry}/*.S ${entry}/*.c)
    elseif(entry MATCHES "\\.(s|S|c)$")
      set(srcs ${entry})
    else()
      continue()
    endif()
    if(NOT srcs)
      continue()
    endif()
    set(opts)
    foreach(src IN LISTS srcs)
      file(STRINGS ${src} line LIMIT_COUNT 1 REGEX "^(@|//) rom:")
      if(line)
        foreach(key TITLE CODE SAVE)
          if(line MATCHES "${key}=([^ ]+)")
            if(key STREQUAL "SAVE")
              list(APPEND opts SAVE_SIGNATURE ${CMAKE_MATCH_1})
            else()
              list(APPEND opts ${key} ${CMAKE_MATCH_1})
            endif()
          endif()
        endforeach()
      endif()
    endforeach()
    add_gba_rom(${base} SOURCES ${srcs} ${opts})
    list(APPEND outputs ${KV_ROM_DIR}/${base}.gba)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# add_gba_bios(<name> SOURCES <files...> LINKER_SCRIPT <file> OUTPUT <path>
#              [TABLES <script>])
#
# Builds a BIOS image from ARM/Thumb assembly and freestanding C: no start-up
# code, no libraries, linked by the given script (origin 0) and written as a
# flat binary. TABLES names a Python script that writes a C file of constant
# tables, compiled with the sources. C files choose Thumb code themselves
# (#pragma GCC target("thumb")); the default is ARM.
function(add_gba_bios name)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT;OUTPUT;TABLES" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_LINKER_SCRIPT OR NOT ARG_OUTPUT)
    message(FATAL_ERROR "add_gba_bios(${name}): SOURCES, LINKER_SCRIPT and OUTPUT are required")
  endif()
  set(srcs)
  set(include_dirs)
  foreach(s IN LISTS ARG_SOURCES)
    if(NOT IS_ABSOLUTE "${s}")
      set(s "${CMAKE_CURRENT_SOURCE_DIR}/${s}")
    endif()
    list(APPEND srcs "${s}")
    get_filename_component(dir "${s}" DIRECTORY)
    list(APPEND include_dirs "-I${dir}")
  endforeach()
  list(REMOVE_DUPLICATES include_dirs)
  get_filename_component(script "${ARG_LINKER_SCRIPT}" ABSOLUTE)

  set(work ${PROJECT_BINARY_DIR}/rom_work/${name})
  set(elf ${work}/${name}.elf)
  set(deps ${srcs} ${script})
  if(ARG_TABLES)
    get_filename_component(tables_script "${ARG_TABLES}" ABSOLUTE)
    set(tables_c ${work}/${name}_tables.c)
    add_custom_command(
      OUTPUT ${tables_c}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${Python3_EXECUTABLE} ${tables_script} ${tables_c}
      DEPENDS ${tables_script}
      COMMENT "Writing the tables of ${name}"
      VERBATIM)
    list(APPEND srcs ${tables_c})
    list(APPEND deps ${tables_c})
  endif()
  foreach(dir IN LISTS include_dirs)
    string(SUBSTRING "${dir}" 2 -1 dir)
    file(GLOB dir_headers CONFIGURE_DEPENDS ${dir}/*.h)
    list(APPEND deps ${dir_headers})
  endforeach()

  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
    COMMAND ${ARM_GCC} -mcpu=arm7tdmi -marm -mthumb-interwork -Os -g0 -std=c11
            -Wall -Wextra -Werror
            -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns
            -nostartfiles -nostdlib ${include_dirs}
            -Wl,--fatal-warnings -T ${script} ${srcs} -o ${elf}
    COMMAND ${ARM_OBJCOPY} -O binary ${elf} ${ARG_OUTPUT}
    DEPENDS ${deps}
    COMMENT "Building BIOS image ${name}"
    VERBATIM)
endfunction()
