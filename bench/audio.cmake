# Sound output and input costs per frame: resampling, filtering, player words.
add_executable(audio_bench ${CMAKE_CURRENT_SOURCE_DIR}/audio_bench.cpp)
target_link_libraries(audio_bench PRIVATE zv_frontend)
set_target_properties(audio_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
