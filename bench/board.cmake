# Whole-board benchmark: the test cartridge for 3,600 frames.
add_executable(board_bench ${CMAKE_CURRENT_SOURCE_DIR}/board_bench_main.cpp)
target_link_libraries(board_bench PRIVATE zv_board)
target_compile_definitions(board_bench PRIVATE ZV_CART_DIR="${CMAKE_BINARY_DIR}/cartridge")
set_target_properties(board_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(board_bench cartridge)
