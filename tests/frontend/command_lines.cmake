# The command-line table runs both programs, zv1 and zv_tool, as the user types them.
if(TARGET frontend_tests)
  add_dependencies(frontend_tests zv_tool_program)
  target_compile_definitions(frontend_tests PRIVATE ZV_TOOL_PATH="$<TARGET_FILE:zv_tool_program>")
endif()
