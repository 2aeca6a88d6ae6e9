// The display choice of the settings: centre the window on that display.
#include "frontend/panels.h"
#include "frontend/settings.h"

namespace panels {

void apply_display(SDL_Window* window, const Settings& settings) {
    if (!window) return;
    int d = settings.display_id();
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(d), SDL_WINDOWPOS_CENTERED_DISPLAY(d));
}

}  // namespace panels
