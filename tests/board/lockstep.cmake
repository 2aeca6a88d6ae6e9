# The plain reference interpreter: linked into the board tests and into
# mips_run (a test tool) for the lockstep comparisons.
set(_zv_ref_loop ${CMAKE_CURRENT_SOURCE_DIR}/ref/cpu_loop_ref.cpp)
target_sources(board_tests PRIVATE ${_zv_ref_loop})
target_sources(mips_run PRIVATE ${_zv_ref_loop})
if(ZV_MIPS64_GCC)
  foreach(_src ${_cpu_c_programs})
    get_filename_component(_name ${_src} NAME_WE)
    add_test(NAME cpu_lockstep_${_name}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/mips/lockstep.sh $<TARGET_FILE:mips_run> ${_cpu_guest_dir}/${_name}.elf)
    set_tests_properties(cpu_lockstep_${_name} PROPERTIES TIMEOUT ${ZV_GUEST_TIMEOUT})
  endforeach()
endif()
foreach(_elf ${_fpu_elves})
  get_filename_component(_name ${_elf} NAME_WE)
  if(_name STREQUAL "fpu_o32_too_high")
    continue()  # refused before it runs
  endif()
  add_test(NAME cpu_lockstep_${_name}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/mips/lockstep.sh $<TARGET_FILE:mips_run> ${_elf})
  set_tests_properties(cpu_lockstep_${_name} PROPERTIES TIMEOUT ${ZV_GUEST_TIMEOUT})
endforeach()
