# DSP interpreter speed (instructions per second).
add_executable(dcs_bench ${CMAKE_CURRENT_SOURCE_DIR}/dcs_bench.cpp)
target_link_libraries(dcs_bench PRIVATE zv_sound)
set_target_properties(dcs_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
