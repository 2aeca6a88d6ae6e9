# The user-interface layer: Dear ImGui with its SDL2 platform back end (in
# the library), the SDL_Renderer back end compiled from the package's
# source, and the Roboto Medium font embedded as data.
if(NOT TARGET PkgConfig::imgui)
  pkg_check_modules(imgui REQUIRED IMPORTED_TARGET GLOBAL imgui)
endif()
find_file(ZV_IMGUI_SDLRENDERER imgui_impl_sdlrenderer.cpp
          PATHS /usr/share/doc/libimgui-dev/examples/backends /usr/share/imgui/backends NO_DEFAULT_PATH REQUIRED)
find_file(ZV_UI_FONT Roboto-Medium.ttf
          PATHS /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF /usr/share/fonts/truetype/roboto/unhinted
          NO_DEFAULT_PATH REQUIRED)

set(_zv_font_cpp ${CMAKE_BINARY_DIR}/generated/ui_font.cpp)
add_custom_command(
  OUTPUT ${_zv_font_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -DIN=${ZV_UI_FONT} -DOUT=${_zv_font_cpp} -DNAME=kUiFont -DHEADER=frontend/ui_font.h
          -P ${CMAKE_SOURCE_DIR}/scripts/embed_file.cmake
  DEPENDS ${ZV_UI_FONT} ${CMAKE_SOURCE_DIR}/scripts/embed_file.cmake
  COMMENT "Embedding the interface font")

add_library(zv_imgui_sdlrenderer STATIC ${ZV_IMGUI_SDLRENDERER})
# Library code as the package ships it: its own warnings are not ours.
target_compile_options(zv_imgui_sdlrenderer PRIVATE -w)
target_link_libraries(zv_imgui_sdlrenderer PUBLIC PkgConfig::imgui PkgConfig::SDL2)

target_sources(zv_frontend PRIVATE ${_zv_font_cpp})
target_include_directories(zv_imgui_sdlrenderer PRIVATE /usr/include/imgui/backends)
target_link_libraries(zv_frontend PUBLIC zv_imgui_sdlrenderer PkgConfig::imgui)
