# The tool's tests run the real zv_tool program on images they generate,
# against od, tail, cmp, Python and GNU objdump.
add_dependencies(tool_tests zv_tool_program)
target_compile_definitions(tool_tests PRIVATE
  ZV_TOOL="$<TARGET_FILE:zv_tool_program>"
  ZV_CHD_WRITER="${CMAKE_SOURCE_DIR}/tests/gamedata/install_chd.py"
  ZV_CHD_FIXTURES="${ZV_CHD_FIXTURES}")
if(ZV_MIPS64_OBJDUMP)
  target_compile_definitions(tool_tests PRIVATE ZV_TOOL_OBJDUMP="${ZV_MIPS64_OBJDUMP}")
endif()

# zv_tool takes of the board only the disk image (with its overlay writer)
# and the disassembler: the linker map must list no other member of
# libzv_board, and nothing of SDL.
target_link_options(zv_tool_program PRIVATE "LINKER:-Map=${CMAKE_BINARY_DIR}/zv_tool.map")
add_test(NAME zv_tool_links_only_disk_and_disasm
  COMMAND sh -c "grep -o 'libzv_board.a([^)]*)' '${CMAKE_BINARY_DIR}/zv_tool.map' | sort -u | grep -v -e '(disk.cpp.o)' -e '(disk_writer.cpp.o)' -e '(disasm.cpp.o)' && exit 1; grep -q 'libzv_board.a(disk.cpp.o)' '${CMAKE_BINARY_DIR}/zv_tool.map' && ! grep -qi 'sdl' '${CMAKE_BINARY_DIR}/zv_tool.map'")
# Address-space limits cannot be used with the sanitizers' shadow memory.
if(ZV_ASAN)
  target_compile_definitions(tool_tests PRIVATE ZV_TOOL_SANITIZED=1)
endif()
