# The game start benchmark (run by bench/start.sh).
add_executable(start_bench ${CMAKE_CURRENT_SOURCE_DIR}/start_bench_main.cpp)
target_link_libraries(start_bench PRIVATE zv_frontend)
set_target_properties(start_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
