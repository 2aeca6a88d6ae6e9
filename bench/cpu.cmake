# The CPU benchmark's guest program (run by bench/cpu.sh), and a one-round
# copy for the suite's short run.
if(ZV_MIPS64_GCC)
  set(_cpu_bench_outputs)
  foreach(_cpu_bench_rounds 55 1)
    if(_cpu_bench_rounds EQUAL 1)
      set(_cpu_bench_elf ${CMAKE_BINARY_DIR}/bench/cpu_bench_tiny.elf)
    else()
      set(_cpu_bench_elf ${CMAKE_BINARY_DIR}/bench/cpu_bench.elf)
    endif()
    add_custom_command(OUTPUT ${_cpu_bench_elf}
      COMMAND ${ZV_MIPS64_GCC} -O2 -march=mips3 -mabi=n32 -static -nostdlib -ffreestanding -fno-pic
              -mno-abicalls -e _start -DROUNDS=${_cpu_bench_rounds} -o ${_cpu_bench_elf}
              ${CMAKE_CURRENT_SOURCE_DIR}/cpu_bench.c
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cpu_bench.c ${CMAKE_SOURCE_DIR}/tests/board/mips/rt.h
      COMMENT "Compiling the CPU benchmark program (${_cpu_bench_rounds} rounds)")
    list(APPEND _cpu_bench_outputs ${_cpu_bench_elf})
  endforeach()
  add_custom_target(cpu_bench_program ALL DEPENDS ${_cpu_bench_outputs} mips_run)
endif()
