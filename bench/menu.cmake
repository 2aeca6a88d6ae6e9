# The in-game menu benchmark (run by bench/menu.sh).
add_executable(menu_bench ${CMAKE_CURRENT_SOURCE_DIR}/menu_bench_main.cpp)
target_link_libraries(menu_bench PRIVATE zv_frontend)
set_target_properties(menu_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
