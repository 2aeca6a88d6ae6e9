# The host tests run zv1 on the test cartridge and recompute its pictures
# with the cartridge's own C code; windowed runs start their own Xvfb.
if(TARGET frontend_tests)
  add_dependencies(frontend_tests cartridge zv1)
  target_sources(frontend_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/cartridge/rom/picture.c)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/cartridge/rom/picture.c TARGET_DIRECTORY frontend_tests
                              PROPERTIES COMPILE_OPTIONS "-fno-strict-aliasing")
  target_compile_definitions(frontend_tests PRIVATE ZV_CART_DIR="${CMAKE_BINARY_DIR}/cartridge"
                                                    ZV1_PATH="$<TARGET_FILE:zv1>")
  find_program(ZV_XVFB Xvfb)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  if(ZV_XVFB)
    target_compile_definitions(frontend_tests PRIVATE ZV_XVFB="${ZV_XVFB}" ZV_PYTHON3="${Python3_EXECUTABLE}"
                                  ZV_VIRTUAL_DISPLAY="${CMAKE_SOURCE_DIR}/scripts/virtual_display.py")
  endif()
endif()
