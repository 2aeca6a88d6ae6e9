// The settings panels of the in-game menu and the launcher: their shared
// context and the display choice.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

struct Settings;

namespace panels {

struct Ctx {
    Settings* settings = nullptr;
    std::vector<SDL_GameController*>* pads = nullptr;
    bool audio = true;
    int32_t player = 0;
    int32_t capture = -1;  // binding row waiting for an input; -1 none
    int32_t cooldown = 0;
    bool video_changed = false;
    bool audio_changed = false;
    bool language_changed = false;
};

// Moves `window` onto the display the settings choose.
void apply_display(SDL_Window* window, const Settings& settings);

}  // namespace panels
