// The user-interface layer drawn over the game and the launcher: frames,
// event routing and short notices ("toasts").
#pragma once

#include <SDL.h>

#include <string>

namespace ui {

bool init(SDL_Window* window, SDL_Renderer* renderer);
void shutdown();
// The layer is up and can draw.
bool ready();
void process_event(const SDL_Event& e);
void begin_frame();
void end_frame();
// Shows `text` for a few seconds.
void toast(const std::string& text);
bool toast_visible();
void draw_toast();

}  // namespace ui
