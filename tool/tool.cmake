# The tool's commands: the game-data library and, of the board, only the
# disk image and the disassembler (static linking pulls in nothing else;
# tests/tool checks it). No SDL. The zv_tool program is in app/.
target_link_libraries(zv_tool PUBLIC zv_board zv_gamedata)
