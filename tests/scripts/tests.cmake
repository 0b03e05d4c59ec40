# The table of layers: the tree's includes checked against it, and the check
# itself tried on probe trees of allowed and forbidden includes.
add_test(NAME layer_check
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_layers --root ${PROJECT_SOURCE_DIR})
add_test(NAME layer_check_probes
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_layers_test.py)
set_tests_properties(layer_check layer_check_probes PROPERTIES LABELS fast)
