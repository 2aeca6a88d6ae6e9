// The user-interface layer while it has no drawing of its own: it starts,
// never reports itself ready (so nothing is drawn over the game), and
// writes notices to standard error.
#include <cstdio>

#include "frontend/ui.h"

namespace ui {

bool init(SDL_Window*, SDL_Renderer*) {
    return true;
}
void shutdown() {}
bool ready() {
    return false;
}
void process_event(const SDL_Event&) {}
void begin_frame() {}
void end_frame() {}
void toast(const std::string& text) {
    std::fprintf(stderr, "[ui] %s\n", text.c_str());
}
bool toast_visible() {
    return false;
}
void draw_toast() {}

}  // namespace ui
