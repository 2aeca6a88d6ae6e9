# The test cartridge and what the board tests need from it.
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/cartridge ${CMAKE_BINARY_DIR}/cartridge)
if(TARGET board_tests)
  add_dependencies(board_tests cartridge)
  target_sources(board_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/cartridge/rom/picture.c
                                     ${CMAKE_SOURCE_DIR}/tests/cartridge/rom/fp.c)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/cartridge/rom/picture.c
                              ${CMAKE_SOURCE_DIR}/tests/cartridge/rom/fp.c
                              TARGET_DIRECTORY board_tests
                              PROPERTIES COMPILE_OPTIONS "-fno-strict-aliasing;-fno-math-errno")
  target_compile_definitions(board_tests PRIVATE ZV_CART_DIR="${CMAKE_BINARY_DIR}/cartridge")
endif()
if(TARGET board_tests)
  # The "[dcs]" command log is switched on once per process by ZV_DCSLOG.
  add_test(NAME board_dcs_log_env
           COMMAND board_tests --gtest_filter=BusDcsLog.*
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  zv_timeout(_zv_dcs_log_limit 120)
  set_tests_properties(board_dcs_log_env PROPERTIES ENVIRONMENT ZV_DCSLOG=1 TIMEOUT ${_zv_dcs_log_limit})
endif()
