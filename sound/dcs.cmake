# The sound board opens its ROM files through the shared path helpers.
target_link_libraries(zv_sound PUBLIC zv_gamedata)
