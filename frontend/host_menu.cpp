// The in-game menu while it has no drawing of its own: any key or button
// closes it again; the settings are saved when it closes.
#include "frontend/host.h"

void Host::menu_event(const SDL_Event& e, FrameAction& action) {
    if (e.type == SDL_QUIT) {
        handle_event(e, action);
        return;
    }
    if ((e.type == SDL_KEYDOWN && !e.key.repeat) || e.type == SDL_CONTROLLERBUTTONDOWN) menu_open = false;
}

void Host::menu_draw() {}

void Host::autosave_settings() {
    if (net_active || settings_path.empty()) return;
    std::string err;
    if (!settings.save(settings_path, &err)) std::fprintf(stderr, "[ui] %s\n", err.c_str());
}
