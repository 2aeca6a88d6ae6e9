# game.ini and the settings: the front end reaches SDL2 (key and gamepad
# names, preferred locales, displays) and the game-data library (messages,
# paths, atomic writes).
if(NOT TARGET PkgConfig::SDL2)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2)
endif()
target_link_libraries(zv_frontend PUBLIC zv_gamedata PkgConfig::SDL2)
