# CHD extraction, SHA-1 and CRC-32 speed (run through bench/gamedata.sh).
add_executable(gamedata_bench ${CMAKE_CURRENT_SOURCE_DIR}/gamedata_bench_main.cpp)
target_link_libraries(gamedata_bench PRIVATE zv_gamedata)
set_target_properties(gamedata_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
