# The CPU benchmark's guest program (run by bench/cpu.sh).
if(ZV_MIPS64_GCC)
  set(_cpu_bench_elf ${CMAKE_BINARY_DIR}/bench/cpu_bench.elf)
  add_custom_command(OUTPUT ${_cpu_bench_elf}
    COMMAND ${ZV_MIPS64_GCC} -O2 -march=mips3 -mabi=n32 -static -nostdlib -ffreestanding -fno-pic
            -mno-abicalls -e _start -o ${_cpu_bench_elf} ${CMAKE_CURRENT_SOURCE_DIR}/cpu_bench.c
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cpu_bench.c ${CMAKE_SOURCE_DIR}/tests/board/mips/rt.h
    COMMENT "Compiling the CPU benchmark program")
  add_custom_target(cpu_bench_program ALL DEPENDS ${_cpu_bench_elf} mips_run)
endif()
