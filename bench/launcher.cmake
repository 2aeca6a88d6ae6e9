# The launcher benchmark (run by bench/launcher.sh).
add_executable(launcher_bench ${CMAKE_CURRENT_SOURCE_DIR}/launcher_bench_main.cpp)
target_link_libraries(launcher_bench PRIVATE zv_launcher)
set_target_properties(launcher_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
