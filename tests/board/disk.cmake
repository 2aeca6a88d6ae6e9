# Tests of the disk image, the ATA device and the disassembler. They use
# only the board's disk, ATA and disassembler code and the game-data library.
target_link_libraries(board_tests PRIVATE zv_gamedata)

# Disassembler corpus: gcc-compiled MIPS III code (o32 and n32), raw .text
# bytes, checked word by word against GNU objdump at test time.
find_program(ZV_MIPS64_OBJCOPY mips64el-linux-gnuabi64-objcopy)
set(_zv_corpus_dir ${CMAKE_CURRENT_BINARY_DIR}/disasm_corpus)
set(_zv_corpus_bins)
if(ZV_MIPS64_GCC AND ZV_MIPSEL_GCC AND ZV_MIPS64_OBJCOPY AND ZV_MIPS64_OBJDUMP)
  set(_zv_corpus_flags -march=mips3 -O2 -ffreestanding -fno-pic -mno-abicalls -mbranch-likely)
  foreach(_abi n32 o32)
    if(_abi STREQUAL "n32")
      set(_cc ${ZV_MIPS64_GCC} -mabi=n32)
    else()
      set(_cc ${ZV_MIPSEL_GCC} -mabi=32)
    endif()
    foreach(_src integer fpu)
      set(_obj ${_zv_corpus_dir}/${_abi}_${_src}.o)
      set(_bin ${_zv_corpus_dir}/${_abi}_${_src}.bin)
      add_custom_command(
        OUTPUT ${_bin}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_zv_corpus_dir}
        COMMAND ${_cc} ${_zv_corpus_flags} -c ${CMAKE_CURRENT_SOURCE_DIR}/disasm_corpus/${_src}.c -o ${_obj}
        COMMAND ${ZV_MIPS64_OBJCOPY} -O binary -j .text ${_obj} ${_bin}
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/disasm_corpus/${_src}.c
        COMMENT "Compiling disassembler corpus ${_abi}_${_src}"
        VERBATIM)
      list(APPEND _zv_corpus_bins ${_bin})
    endforeach()
  endforeach()
  add_custom_target(board_disasm_corpus DEPENDS ${_zv_corpus_bins})
  add_dependencies(board_tests board_disasm_corpus)
  target_compile_definitions(board_tests PRIVATE
    ZV_OBJDUMP="${ZV_MIPS64_OBJDUMP}" ZV_DISASM_CORPUS="${_zv_corpus_dir}")
endif()
