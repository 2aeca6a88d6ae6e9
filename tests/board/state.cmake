# State-file tests read files back with an independent Python reader.
if(TARGET board_tests)
  find_program(ZV_PYTHON3 python3)
  if(ZV_PYTHON3)
    target_compile_definitions(board_tests PRIVATE ZV_PYTHON3="${ZV_PYTHON3}"
                               ZV_STATE_PARSER="${CMAKE_CURRENT_SOURCE_DIR}/state_parser.py")
  endif()
endif()
