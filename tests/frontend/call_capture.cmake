# The call-capture run compares the targets with objdump's view of the cartridge.
if(TARGET frontend_tests AND ZV_MIPS64_OBJDUMP)
  target_compile_definitions(frontend_tests PRIVATE ZV_OBJDUMP="${ZV_MIPS64_OBJDUMP}")
endif()
