# The CPU's test runner (a test tool, not shipped).
add_executable(mips_run ${CMAKE_CURRENT_SOURCE_DIR}/mips_run_main.cpp)
target_link_libraries(mips_run PRIVATE zv_board zv_gamedata)
set_target_properties(mips_run PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The interpreter loop keeps its state in scalar registers: vectorising
# neighbouring fields (pc beside the slot target) costs moves every step.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/cpu_loop.cpp PROPERTIES COMPILE_OPTIONS "-fno-tree-slp-vectorize")
