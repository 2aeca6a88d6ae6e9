# The host benchmark (run by bench/host.sh).
add_executable(host_bench ${CMAKE_CURRENT_SOURCE_DIR}/host_bench_main.cpp)
target_link_libraries(host_bench PRIVATE zv_frontend)
set_target_properties(host_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
