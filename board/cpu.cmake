# The interpreter loop keeps its state in scalar registers: vectorising
# neighbouring fields (pc beside the slot target) costs moves every step.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/cpu_loop.cpp PROPERTIES COMPILE_OPTIONS "-fno-tree-slp-vectorize")
