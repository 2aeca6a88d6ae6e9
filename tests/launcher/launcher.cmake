# The default-configuration tests compare the built-in text with the copies
# in the source tree and beside the built program.
if(TARGET launcher_tests)
  target_compile_definitions(launcher_tests PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                    ZV_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()
