# The exception tests run SWIs and IRQs through a synthetic translated BIOS
# (synthetic_bios.cpp), which takes the place of the generated tables. It
# cannot share an executable with the dispatch fakes, which bring tables of
# their own, so *_vectortest.cpp files get an executable of their own.
file(GLOB kv_vector_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_vectortest.cpp)
if(kv_vector_tests)
  kv_add_test_executable(runtime_vector_tests fast ${kv_vector_tests}
                         ${CMAKE_CURRENT_LIST_DIR}/synthetic_bios.cpp)
endif()
