# The interpreter loop keeps its state in scalar registers: vectorising
# neighbouring fields (pc beside the slot target) costs moves every step.
foreach(_zv_loop cpu_loop_plain cpu_loop_hooks cpu_loop_stats cpu_loop_stats_hooks)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${_zv_loop}.cpp PROPERTIES COMPILE_OPTIONS "-fno-tree-slp-vectorize")
endforeach()
