add_executable(zv1 ${CMAKE_CURRENT_SOURCE_DIR}/zv1_main.cpp)
target_link_libraries(zv1 PRIVATE zv_frontend zv_gamedata)
set_target_properties(zv1 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
