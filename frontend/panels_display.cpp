// The monitor choice of the video rows, and moving the window onto the
// chosen monitor.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "frontend/panels.h"
#include "frontend/panels_widgets.h"
#include "frontend/settings.h"

namespace panels {

void display_choice(Ctx& ctx) {
    Settings& s = *ctx.settings;
    const int n = SDL_GetNumVideoDisplays();  // below 1: no list
    auto label = [n](int i) {
        const char* name = i >= 0 && i < n ? SDL_GetDisplayName(i) : nullptr;
        return std::to_string(i + 1) + ": " + (name ? name : "?");
    };
    const int preview = std::min(s.display, n < 2 ? 0 : n - 1);
    int i = list_combo("##disp", std::max(n, 0), preview, s.display, label);
    if (i >= 0) {
        s.display = i;
        ctx.changed_display = true;
    }
}

void apply_display(SDL_Window* window, const Settings& settings) {
    if (!window) return;
    const int d = settings.display_id();
    const int pos = int(SDL_WINDOWPOS_CENTERED_DISPLAY(d));
    const Uint32 full = SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (full == 0) {
        SDL_SetWindowPosition(window, pos, pos);
        return;
    }
    // A fullscreen window comes back on the new monitor only through
    // windowed mode.
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowPosition(window, pos, pos);
    SDL_SetWindowFullscreen(window, full);
}

}  // namespace panels
