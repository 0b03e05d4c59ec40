# The exception tests run SWIs and IRQs through a synthetic translated BIOS
# (synthetic_bios.cpp), which takes the place of the generated tables. It
# cannot share an executable with the dispatch fakes, which bring tables of
# their own, so *_vectortest.cpp files get an executable of their own.
file(GLOB kv_vector_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_vectortest.cpp)
if(kv_vector_tests)
  kv_add_test_executable(runtime_vector_tests fast ${kv_vector_tests}
                         ${CMAKE_CURRENT_LIST_DIR}/synthetic_bios.cpp)
endif()

# The translated-code vocabulary compiles as C under tcc and as C++ the way
# generated units are built; both objects are linked into runtime_tests,
# whose vocabulary test compares what each compiler saw.
find_program(KV_TCC tcc REQUIRED)
set(kv_vocab_src ${CMAKE_CURRENT_LIST_DIR}/vocab_check.c)
set(kv_vocab_c ${CMAKE_CURRENT_BINARY_DIR}/vocab_check_tcc.o)
set(kv_vocab_cxx ${CMAKE_CURRENT_BINARY_DIR}/vocab_check_gxx.o)
add_custom_command(
  OUTPUT ${kv_vocab_c}
  COMMAND ${KV_TCC} -Wall -Werror -I${PROJECT_SOURCE_DIR} -c ${kv_vocab_src} -o ${kv_vocab_c}
  DEPENDS ${kv_vocab_src} ${CMAKE_CURRENT_LIST_DIR}/vocab_check.h ${PROJECT_SOURCE_DIR}/src/runtime/core/runtime_arm_vocab.h
          ${PROJECT_SOURCE_DIR}/machine/core/gba_wait_table.h
  COMMENT "Compiling the translated-code vocabulary as C (tcc)")
add_custom_command(
  OUTPUT ${kv_vocab_cxx}
  COMMAND ${CMAKE_CXX_COMPILER} -std=gnu++17 -fno-exceptions -fno-rtti -Wall -Wextra -Werror -x c++
          -I${PROJECT_SOURCE_DIR} -c ${kv_vocab_src} -o ${kv_vocab_cxx}
  DEPENDS ${kv_vocab_src} ${CMAKE_CURRENT_LIST_DIR}/vocab_check.h ${PROJECT_SOURCE_DIR}/src/runtime/core/runtime_arm_vocab.h
          ${PROJECT_SOURCE_DIR}/machine/core/gba_wait_table.h
  COMMENT "Compiling the translated-code vocabulary as C++ (g++ -std=gnu++17)")
set_source_files_properties(${kv_vocab_c} ${kv_vocab_cxx} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
target_sources(runtime_tests PRIVATE ${kv_vocab_c} ${kv_vocab_cxx})
target_link_options(runtime_tests PRIVATE -Wl,-z,noexecstack)  # tcc objects carry no stack note

# The hand-translated protocol kit is linked into the runtime tests and the
# benchmarks.
target_sources(runtime_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/protocol_kit_program.cpp)

# The hand-written native RAM templates are linked into the runtime tests and
# the benchmarks too.
target_sources(runtime_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ram_template_program.cpp)
target_sources(runtime_fake_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ram_template_program.cpp)
# Hand translations are written as generated units are, each a unit of its own.
kv_tail_call_sources(${CMAKE_CURRENT_LIST_DIR}/protocol_kit_program.cpp ${CMAKE_CURRENT_LIST_DIR}/ram_template_program.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/synthetic_bios.cpp)
