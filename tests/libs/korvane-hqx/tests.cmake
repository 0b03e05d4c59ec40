# The scaler tests call the library the program loads, linked directly.
if(TARGET libs_tests)
  target_link_libraries(libs_tests PRIVATE korvane-hqx)
endif()
