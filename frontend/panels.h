// The settings panels: the Dear ImGui widgets that edit a `Settings` record,
// shared word for word by the in-game menu and the launcher. Everything the
// two owners do around them (open gamepads, route events during a binding
// capture, act on change flags, save) passes through `panels::Ctx`. Texts
// come from the message table; widget identifiers are fixed "##" strings.
//
//   row blocks, choices, video and sound, operator rows ..... panels.cpp
//   controls table, binding capture, navigation switch ...... panels_controls.cpp
//   monitor choice and moving the window to it ............. panels_display.cpp
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

struct Settings;

namespace panels {

struct Ctx {
    Settings* settings = nullptr;
    std::vector<SDL_GameController*>* pads = nullptr;  // the owner's open gamepads, in its order
    bool audio = true;                                 // sound output is available
    int32_t player = 0;                                // player shown on the controls panel: 0 or 1
    int32_t capture = -1;                              // binding row waiting for an input; -1 none
    int32_t nav_cooldown = 0;  // frames left before keyboard and gamepad navigation return
    bool changed_fullscreen = false;
    bool changed_video = false;  // filter, vertical sync or integer scaling
    bool changed_volume = false;
    bool changed_display = false;
};

// Frames without navigation after a capture ends.
inline constexpr int32_t kNavCooldown = 12;

// Two-column block of labelled rows; false (and nothing drawn) when the
// table is not visible.
bool begin_rows(const char* id);
// Next row: `text` as its label; the next widget fills the value cell.
void row_label(const char* text);
void end_rows();

// The panels, drawn into the current window.
void video_audio(Ctx& ctx);
void controls(Ctx& ctx);
void operator_dips(Settings& settings);

// While a capture runs: hands `e` to the capture; when that finishes it
// (bound, unbound or cancelled), ends it and starts the navigation pause.
void capture_event(Ctx& ctx, const SDL_Event& e);
// Key up, mouse button up and gamepad button up: the only events the
// interface sees while a capture runs.
bool is_release(const SDL_Event& e);
// Once per drawn frame before the panels: navigation on only when no capture
// runs and the pause after one is over; counts the pause down.
void sync_nav(Ctx& ctx);
// Moves `window` centred onto the display the settings choose (through
// windowed mode when fullscreen); nothing for a null window.
void apply_display(SDL_Window* window, const Settings& settings);

// The monitor combo of the video rows (panels_display.cpp).
void display_choice(Ctx& ctx);

}  // namespace panels
