# FPU differential programs: each guest program is built for n32 (FR=1,
# compared with qemu-mipsn32el -cpu R4000) and for o32 (FR=0, compared with
# qemu-mipsel), and must print the same under mips_run.
set(_fpu_src ${CMAKE_CURRENT_SOURCE_DIR}/mips/fpu)
set(_fpu_out ${CMAKE_CURRENT_BINARY_DIR}/fpu)
set(_fpu_programs fpu_arith fpu_cmp fpu_cvt fpu_regs)
set(_fpu_common -O2 -march=mips3 -static -nostdlib -ffreestanding -fno-pic -mno-abicalls -e _start
                -ffp-contract=off)
set(_fpu_elves "")
# Each of the two runs of a comparison gets a third of the test's time.
math(EXPR _fpu_step_timeout "${ZV_GUEST_TIMEOUT} / 3")

foreach(_abi n32 o32)
  if(_abi STREQUAL "n32")
    set(_cc ${ZV_MIPS64_GCC})
    set(_qemu ${ZV_QEMU_N32})
    set(_cpu R4000)
    set(_flags -mabi=n32)
  else()
    set(_cc ${ZV_MIPSEL_GCC})
    set(_qemu ${ZV_QEMU_O32})
    set(_cpu "")
    # Libgcc is built for a later ISA: these programs need none of it.
    set(_flags -mfp32)
  endif()
  if(NOT _cc)
    continue()
  endif()
  foreach(_p ${_fpu_programs})
    set(_elf ${_fpu_out}/${_p}_${_abi}.elf)
    set(_extra "")
    if(_abi STREQUAL "o32" AND _p STREQUAL "fpu_regs")
      # Single arithmetic on odd registers is deliberate here (FR=0 halves).
      set(_extra -Wa,--no-warn)
    endif()
    add_custom_command(
      OUTPUT ${_elf}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_fpu_out}
      COMMAND ${_cc} ${_fpu_common} ${_flags} ${_extra} ${_fpu_src}/${_p}.c -o ${_elf}
      DEPENDS ${_fpu_src}/${_p}.c ${_fpu_src}/fpu_rt.h
      COMMENT "Guest FPU program ${_p} (${_abi})"
      VERBATIM)
    list(APPEND _fpu_elves ${_elf})
    if(TARGET mips_run AND _qemu)
      add_test(NAME fpu_diff.${_p}.${_abi}
               COMMAND ${CMAKE_COMMAND} -DQEMU=${_qemu} -DQEMU_CPU=${_cpu} -DRUN=$<TARGET_FILE:mips_run>
                       -DELF=${_elf} -DSTEP_TIMEOUT=${_fpu_step_timeout} -P ${_fpu_src}/fpu_diff.cmake)
      set_tests_properties(fpu_diff.${_p}.${_abi} PROPERTIES TIMEOUT ${ZV_GUEST_TIMEOUT})
    endif()
  endforeach()
endforeach()

# An o32 program linked above the 8 MB that mips_run maps gets a clear refusal.
if(ZV_MIPSEL_GCC AND TARGET mips_run)
  set(_elf ${_fpu_out}/fpu_o32_too_high.elf)
  add_custom_command(
    OUTPUT ${_elf}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_fpu_out}
    COMMAND ${ZV_MIPSEL_GCC} ${_fpu_common} -mfp32 -Wl,-Ttext-segment=0x00800000 ${_fpu_src}/fpu_arith.c -o ${_elf}
    DEPENDS ${_fpu_src}/fpu_arith.c ${_fpu_src}/fpu_rt.h
    COMMENT "Guest FPU program linked out of reach (o32)"
    VERBATIM)
  list(APPEND _fpu_elves ${_elf})
  add_test(NAME fpu_o32_too_high COMMAND $<TARGET_FILE:mips_run> ${_elf})
  set_tests_properties(fpu_o32_too_high PROPERTIES PASS_REGULAR_EXPRESSION "segment 00800000\\.\\.[0-9a-f]+ does not fit"
                                                   TIMEOUT ${ZV_GUEST_TIMEOUT})
endif()

if(_fpu_elves)
  add_custom_target(fpu_guest_programs ALL DEPENDS ${_fpu_elves})
endif()
