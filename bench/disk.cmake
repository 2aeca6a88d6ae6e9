# Emulation-thread time of one ATA write command with its overlay file.
add_executable(disk_bench ${CMAKE_CURRENT_SOURCE_DIR}/disk_bench_main.cpp)
target_link_libraries(disk_bench PRIVATE zv_board)
set_target_properties(disk_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
