// The user-interface layer: the one owner of the Dear ImGui context, shared
// by the in-game menu and the launcher (only one of them holds it at a
// time). It makes the context for an SDL window and renderer, loads the
// embedded font with every glyph the message table uses, builds the look
// for the display scale, feeds SDL events to Dear ImGui, brackets each drawn
// frame and shows short notices ("toasts") at the bottom of the window.
//
//   context, font atlas, style, events, frame bracket ... imgui_layer.cpp
//   toasts .............................................. ui_toast.cpp
//   drawing on the software renderer .................... ui_render.cpp
//   the embedded font (generated at build time) ......... ui_font.h
//   renderer logical size saved around window-pixel drawing: logical_size.h
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// Colours of the look, also used directly by the panels, the menu and the
// launcher screens.
inline ImVec4 rgba(int r, int g, int b, int a = 255) {
    return ImVec4(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f);
}
inline const ImVec4 kTitle = rgba(255, 190, 60);        // titles, check marks, grabs, nav cursor
inline const ImVec4 kHelp = rgba(150, 150, 150);        // help lines, headers, disabled text, "-"
inline const ImVec4 kText = rgba(210, 210, 210);        // normal text
inline const ImVec4 kPanelBg = rgba(0, 0, 0, 205);      // windows, popups, toast background
inline const ImVec4 kPanelBorder = rgba(200, 120, 30);  // borders, separators, progress bars
inline const ImVec4 kFrameBg = rgba(45, 25, 15, 230);   // input frames
inline const ImVec4 kSelBar = rgba(120, 40, 20);        // hovered frames, headers, selected tab
inline const ImVec4 kSelBarHover = rgba(150, 55, 25);   // active frames, hovered headers and tabs
inline const ImVec4 kButton = rgba(80, 30, 15);         // buttons and unselected tabs
inline const ImVec4 kValueSel = rgba(255, 220, 120);    // active slider grab
inline const ImVec4 kToast = rgba(120, 255, 120);       // toast text, "ok", a held binding row
inline const ImVec4 kCapture = rgba(255, 220, 80);      // the capture prompt, warnings
inline const ImVec4 kValue = rgba(150, 190, 230);       // values: binding labels, paths, versions
inline const ImVec4 kError = rgba(255, 110, 90);        // errors, "missing"

inline constexpr float kFontPixels = 18.0f;
inline constexpr uint64_t kToastMs = 2500;

// Sets the layer up for `window` and `renderer`; true when ready (also when
// it already was). On false no context is left.
bool init(SDL_Window* window, SDL_Renderer* renderer);
// Ends the back ends and the context; nothing when not initialised.
void shutdown();
bool ready();
// Hands `e` to Dear ImGui; true when Dear ImGui wants it (the caller then
// does not act on it itself). Always false while not initialised.
bool process_event(const SDL_Event& e);
// Bracket all Dear ImGui drawing of one presented frame (the caller clears
// before and presents after); only while initialised. The renderer's
// logical size is switched off inside and put back by end_frame.
void begin_frame();
void end_frame();
// Forgets every key Dear ImGui thinks is held. For owners that stop
// handing it events for a while (the menu closed on a key press, whose
// release then went to the game): without this the key stays down in the
// interface and its next press is not seen. The mouse is taken afresh
// from SDL at the next frame.
void release_keys();
// The display scale the style was last built for (1 before init).
float scale();
// Builds the style (sizes, colours, font size) for a display scale,
// always from the defaults.
void apply_style(float scale);

// Shows `text` for 2500 ms, replacing any toast still shown; a failure is
// told in kError.
void toast(const std::string& text, const ImVec4& colour = kToast);
// The millisecond clock toasts are timed by: SDL_GetTicks64, or `now_ms`
// when given (tests drive it; null gives SDL_GetTicks64 back).
void set_toast_clock(uint64_t (*now_ms)());
bool toast_visible();
// The current toast's text ("" when none is visible).
std::string toast_text();
// Draws the current toast (between begin_frame and end_frame).
void draw_toast();

// Glyph ranges of the font atlas (pairs of first and last code point, ended
// by 0): Latin-1, every code point of both languages' messages, and the
// typographic marks the windows use.
const std::vector<ImWchar>& glyph_ranges();

}  // namespace ui
