# The disk image writes its overlay through the game-data library.
target_link_libraries(zv_board PUBLIC zv_gamedata)
