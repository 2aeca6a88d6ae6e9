# The default-configuration tests compare the built-in text with the copies
# in the source tree and beside the built program.
if(TARGET launcher_tests)
  target_compile_definitions(launcher_tests PRIVATE ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                    ZV_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()
# The update check's exit probe: a program that leaves main while the check's
# worker is still inside libcurl.
add_executable(launcher_update_probe ${CMAKE_CURRENT_SOURCE_DIR}/update_probe_main.cpp)
target_link_libraries(launcher_update_probe PRIVATE zv_launcher)
if(TARGET launcher_tests)
  add_dependencies(launcher_tests launcher_update_probe)
  target_compile_definitions(launcher_tests PRIVATE ZV_UPDATE_PROBE="$<TARGET_FILE:launcher_update_probe>")
endif()
# The window tests run zv1 on a virtual display of their own; the first-run
# test drives it with xdotool.
if(TARGET launcher_tests)
  add_dependencies(launcher_tests cartridge zv1)
  target_compile_definitions(launcher_tests PRIVATE ZV_CART_DIR="${CMAKE_BINARY_DIR}/cartridge"
                                                    ZV1_PATH="$<TARGET_FILE:zv1>")
  find_program(ZV_XVFB Xvfb)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  if(ZV_XVFB)
    target_compile_definitions(launcher_tests PRIVATE ZV_XVFB="${ZV_XVFB}" ZV_PYTHON3="${Python3_EXECUTABLE}"
                                  ZV_VIRTUAL_DISPLAY="${CMAKE_SOURCE_DIR}/scripts/virtual_display.py")
  endif()
  find_program(ZV_XDOTOOL xdotool)
  if(ZV_XDOTOOL)
    target_compile_definitions(launcher_tests PRIVATE ZV_XDOTOOL="${ZV_XDOTOOL}")
  endif()
endif()
