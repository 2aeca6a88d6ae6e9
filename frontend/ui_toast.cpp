// Toasts: one short notice at a time, shown for 2500 ms at the bottom of
// the window. The notice lives outside the Dear ImGui context, so it
// survives a shut-down and a later start of the layer.
#include "frontend/ui.h"

namespace ui {

namespace {

std::string g_toast;
ImVec4 g_toast_colour = kToast;
uint64_t g_toast_until = 0;  // milliseconds of g_toast_clock
uint64_t (*g_toast_clock)() = SDL_GetTicks64;

}  // namespace

void toast(const std::string& text, const ImVec4& colour) {
    g_toast = text;
    g_toast_colour = colour;
    g_toast_until = g_toast_clock() + kToastMs;
}

void set_toast_clock(uint64_t (*now_ms)()) {
    g_toast_clock = now_ms ? now_ms : SDL_GetTicks64;
}

bool toast_visible() {
    return !g_toast.empty() && g_toast_clock() < g_toast_until;
}

std::string toast_text() {
    return toast_visible() ? g_toast : std::string();
}

void draw_toast() {
    if (!toast_visible()) return;
    const float s = scale();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 t = ImGui::CalcTextSize(g_toast.c_str());
    const float x = (display.x - t.x) / 2, y = display.y - t.y - 16 * s;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddRectFilled(ImVec2(x - 8 * s, y - 4 * s), ImVec2(x + t.x + 8 * s, y + t.y + 4 * s),
                      ImGui::ColorConvertFloat4ToU32(kPanelBg), 4 * s);
    dl->AddText(ImVec2(x, y), ImGui::ColorConvertFloat4ToU32(g_toast_colour), g_toast.c_str());
}

}  // namespace ui
