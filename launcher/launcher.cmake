# The launcher sits on the front end (games run through run_game).
target_link_libraries(zv_launcher PUBLIC zv_frontend)
# The default game.ini goes beside the built program, where the message about
# a missing game.ini points.
configure_file(${CMAKE_SOURCE_DIR}/config/game.example.ini ${CMAKE_BINARY_DIR}/config/game.example.ini COPYONLY)
