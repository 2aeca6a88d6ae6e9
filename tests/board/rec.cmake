# A test program with its own one-entry compiled-function table in place of
# the board's empty one.
add_executable(rec_tests ${CMAKE_CURRENT_SOURCE_DIR}/rec/one_entry_test.cpp)
target_sources(rec_tests PRIVATE ${_zv_ref_loop})
target_link_libraries(rec_tests PRIVATE zv_board GTest::gtest_main)
target_compile_definitions(rec_tests PRIVATE ZV_CPU_GUEST_DIR="${CMAKE_CURRENT_BINARY_DIR}/mips")
gtest_discover_tests(rec_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT ${ZV_GUEST_TIMEOUT})
