# The board library owns the sound board and opens files through the game-data library.
target_link_libraries(zv_board PUBLIC zv_gamedata zv_sound)
