# Snapshot, restore and state-file timings on the test cartridge.
add_executable(state_bench ${CMAKE_CURRENT_SOURCE_DIR}/state_bench_main.cpp)
target_link_libraries(state_bench PRIVATE zv_board)
target_compile_definitions(state_bench PRIVATE ZV_CART_DIR="${CMAKE_BINARY_DIR}/cartridge")
set_target_properties(state_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(state_bench cartridge)
