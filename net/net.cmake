# The session engine keeps board snapshots and hashes them; its texts come
# from the game-data library's message table.
if(TARGET zv_net)
  get_target_property(_zv_net_type zv_net TYPE)
  if(NOT _zv_net_type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(zv_net PUBLIC zv_board zv_gamedata)
  endif()
endif()
