// Dear ImGui's draw data on SDL's software renderer (ui_render.cpp); other
// renderers take the SDL_Renderer back end's own path.
#pragma once

#include <SDL.h>
#include <imgui.h>

namespace ui {

bool software_renderer(SDL_Renderer* r);
void render_software(SDL_Renderer* r, ImDrawData* data);

}  // namespace ui
