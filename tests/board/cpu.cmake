# Guest programs for the CPU tests: C programs compiled for the board's CPU
# and compared against qemu, and hand-assembled images for the privileged
# behaviour that qemu's user mode does not show.
set(_cpu_guest_dir ${CMAKE_CURRENT_BINARY_DIR}/mips)
file(MAKE_DIRECTORY ${_cpu_guest_dir})
set(_cpu_guest_outputs)

if(ZV_MIPS64_GCC)
  file(GLOB _cpu_c_programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/mips/*.c)
  foreach(_src ${_cpu_c_programs})
    get_filename_component(_name ${_src} NAME_WE)
    set(_elf ${_cpu_guest_dir}/${_name}.elf)
    add_custom_command(OUTPUT ${_elf}
      COMMAND ${ZV_MIPS64_GCC} -O2 -march=mips3 -mabi=n32 -static -nostdlib -ffreestanding -fno-pic
              -mno-abicalls -e _start -o ${_elf} ${_src}
      DEPENDS ${_src} ${CMAKE_CURRENT_SOURCE_DIR}/mips/rt.h
      COMMENT "Compiling guest program ${_name}")
    list(APPEND _cpu_guest_outputs ${_elf})
    if(ZV_QEMU_N32)
      add_test(NAME cpu_diff_${_name}
        COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/mips/diff_run.sh ${ZV_QEMU_N32} $<TARGET_FILE:mips_run> ${_elf})
      set_tests_properties(cpu_diff_${_name} PROPERTIES TIMEOUT ${ZV_GUEST_TIMEOUT})
    endif()
  endforeach()

  # One tiny program built the wrong ways for mips_run's input checks.
  set(_tiny ${CMAKE_CURRENT_SOURCE_DIR}/mips/inputs/tiny.c)
  set(_tiny_outputs)
  # The bss variant places its zeroed data where the segment's file offset
  # lies past the end of the file.
  foreach(_variant "ok|" "be|-EB" "64|-mabi=64" "large|-DTOO_LARGE" "badcall|-DBAD_CALL"
                   "bss|-DBSS_ONLY|-Wl,-Tbss=0x10108000" "nulllh|-DNULL_LH")
    string(REPLACE "|" ";" _v "${_variant}")
    list(GET _v 0 _suffix)
    list(SUBLIST _v 1 -1 _flag)
    set(_elf ${_cpu_guest_dir}/tiny_${_suffix}.elf)
    add_custom_command(OUTPUT ${_elf}
      COMMAND ${ZV_MIPS64_GCC} -O2 -march=mips3 -mabi=n32 ${_flag} -static -nostdlib -ffreestanding -fno-pic
              -mno-abicalls -e _start -o ${_elf} ${_tiny}
      DEPENDS ${_tiny} ${CMAKE_CURRENT_SOURCE_DIR}/mips/rt.h
      COMMENT "Compiling mips_run input tiny_${_suffix}")
    list(APPEND _cpu_guest_outputs ${_elf})
  endforeach()
  add_test(NAME cpu_mips_run_bad_input
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/mips/bad_input.sh $<TARGET_FILE:mips_run> ${_cpu_guest_dir})
  set_tests_properties(cpu_mips_run_bad_input PROPERTIES TIMEOUT ${ZV_GUEST_TIMEOUT})
endif()

if(ZV_MIPS64_AS)
  string(REGEX REPLACE "as$" "objcopy" _objcopy ${ZV_MIPS64_AS})
  file(GLOB _cpu_asm_programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/mips/*.s)
  foreach(_src ${_cpu_asm_programs})
    get_filename_component(_name ${_src} NAME_WE)
    set(_obj ${_cpu_guest_dir}/${_name}.o)
    set(_bin ${_cpu_guest_dir}/${_name}.bin)
    add_custom_command(OUTPUT ${_bin}
      COMMAND ${ZV_MIPS64_AS} -march=mips3 -mabi=32 -EL -o ${_obj} ${_src}
      COMMAND ${_objcopy} -O binary -j .text ${_obj} ${_bin}
      DEPENDS ${_src}
      COMMENT "Assembling guest image ${_name}")
    list(APPEND _cpu_guest_outputs ${_bin})
  endforeach()
endif()

add_custom_target(cpu_guest_programs ALL DEPENDS ${_cpu_guest_outputs})
add_dependencies(board_tests cpu_guest_programs mips_run)
target_compile_definitions(board_tests PRIVATE ZV_CPU_GUEST_DIR="${_cpu_guest_dir}")
