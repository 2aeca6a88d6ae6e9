# The game program: the front end on the board, with SDL2 and SDL2_image
# (PNG screenshots). Its entry (zv1_main.cpp, not in the library) hands a
# run without options to the launcher, so the program sits above both.
if(NOT TARGET PkgConfig::SDL2_image)
  pkg_check_modules(SDL2_image REQUIRED IMPORTED_TARGET GLOBAL SDL2_image)
endif()
target_link_libraries(zv_frontend PUBLIC zv_net zv_board zv_gamedata PkgConfig::SDL2_image)
add_executable(zv1 ${CMAKE_CURRENT_SOURCE_DIR}/zv1_main.cpp)
target_link_libraries(zv1 PRIVATE zv_launcher zv_frontend zv_board zv_gamedata)
set_target_properties(zv1 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
