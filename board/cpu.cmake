# The interpreter loop keeps its state in scalar registers: vectorising
# neighbouring fields (pc beside the slot target) costs moves every step.
# Its handlers start on 32-byte boundaries: where gcc places them otherwise
# moves the loop's speed by several per cent from one change to the next
# (the front end fetches each handler from its start). The loops start on
# 64-byte boundaries, so that where each handler falls in its 64-byte line
# follows from the loop's code alone, not from the size of whatever the
# linker put before it (a hot handler that moved to the second half of its
# line once cost the busy board 5 %).
set(_zv_loop_options "-fno-tree-slp-vectorize")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND _zv_loop_options "-falign-labels=32" "-falign-functions=64")
endif()
# The fuzz build keeps the loop under AddressSanitizer but not UBSan: the
# fuzz targets explore the readers, not the interpreter (it is left out of
# their coverage too), the sanitizer build runs the loop under UBSan with
# the whole suite, and with UBSan clang spends many minutes on each of
# these files.
if(ZV_FUZZ)
  list(APPEND _zv_loop_options "-fno-sanitize=undefined")
endif()
foreach(_zv_loop cpu_loop_plain cpu_loop_hooks cpu_loop_stats cpu_loop_stats_hooks)
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${_zv_loop}.cpp PROPERTIES COMPILE_OPTIONS "${_zv_loop_options}")
endforeach()
