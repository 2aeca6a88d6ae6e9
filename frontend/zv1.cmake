# The front end runs the board, with SDL2 and SDL2_image (PNG screenshots).
# The game program zv1 is in app/.
if(NOT TARGET PkgConfig::SDL2_image)
  pkg_check_modules(SDL2_image REQUIRED IMPORTED_TARGET GLOBAL SDL2_image)
endif()
target_link_libraries(zv_frontend PUBLIC zv_net zv_board zv_gamedata PkgConfig::SDL2_image)
