# The net tests use Python scripts as independent peers and references.
find_program(ZV_PYTHON3 python3)
if(TARGET net_tests)
  target_compile_definitions(net_tests PRIVATE ZV_NET_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
                                               ZV_PYTHON3="${ZV_PYTHON3}")
endif()
# Whole-program runs: two zv1 processes over 127.0.0.1 (plain, both ended by
# one frame limit, a picture inside the match, a third guest refused, with
# lag and loss, through a hostile relay, with forged inputs, with one side
# stopped), the local rollback test at every depth, and a window on a
# virtual display during the handshake.
if(ZV_PYTHON3 AND TARGET zv1)
  foreach(_run match limit shot full lagloss hostile forged stall local window)
    add_test(NAME net_run_${_run}
             COMMAND ${ZV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/zv1_runs.py ${_run} --zv1 $<TARGET_FILE:zv1>
                     --cart ${CMAKE_BINARY_DIR}/cartridge)
    set_tests_properties(net_run_${_run} PROPERTIES TIMEOUT 600)
  endforeach()
endif()
