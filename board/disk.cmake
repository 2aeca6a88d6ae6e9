# The disk image writes its overlay through the game-data library, on a
# writer thread of its own.
target_link_libraries(zv_board PUBLIC zv_gamedata Threads::Threads)
