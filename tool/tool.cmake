# The zv_tool program: the tool's commands, the game-data library and, of
# the board, only the disk image and the disassembler (static linking pulls
# in nothing else; tests/tool checks it). No SDL.
target_link_libraries(zv_tool PUBLIC zv_board zv_gamedata)
add_executable(zv_tool_program ${CMAKE_CURRENT_SOURCE_DIR}/zv_tool_main.cpp)
target_link_libraries(zv_tool_program PRIVATE zv_tool zv_board zv_gamedata)
set_target_properties(zv_tool_program PROPERTIES OUTPUT_NAME zv_tool RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
