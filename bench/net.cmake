# Online play's cost on the test cartridge: live frame extras and rollbacks.
add_executable(net_bench ${CMAKE_CURRENT_SOURCE_DIR}/net_bench_main.cpp)
target_link_libraries(net_bench PRIVATE zv_net zv_board)
target_compile_definitions(net_bench PRIVATE ZV_CART_DIR="${CMAKE_BINARY_DIR}/cartridge")
set_target_properties(net_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(net_bench cartridge)
