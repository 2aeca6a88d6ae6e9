# The net tests use Python scripts as independent peers and references.
find_program(ZV_PYTHON3 python3)
if(TARGET net_tests)
  target_compile_definitions(net_tests PRIVATE ZV_NET_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
                                               ZV_PYTHON3="${ZV_PYTHON3}")
endif()
