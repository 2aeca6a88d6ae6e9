// The user-interface layer's context, font atlas, style, events and frame
// bracket.
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

#include "frontend/logical_size.h"
#include "frontend/ui.h"
#include "frontend/ui_font.h"
#include "frontend/ui_render.h"
#include "gamedata/messages_text.h"

namespace ui {

namespace {

SDL_Window* g_win = nullptr;
SDL_Renderer* g_ren = nullptr;
float g_scale = 1.0f;
float g_font_px = 0;      // pixel size the atlas holds the font at; 0 none
bool g_software = false;  // the renderer is SDL's software one
LogicalSize g_logical;

// Dear ImGui of this version sees only whether a key is down when a frame
// starts, so a key pressed and let go between two frames would never be
// seen pressed. Such a release is held back until a frame has started with
// the key down, and handed on before the next event or frame start.
struct HeldRelease {
    SDL_Event event;
    uint64_t frame;  // g_frames when it was held back
};
uint64_t g_frames = 0;                                     // frames started
std::vector<std::pair<SDL_Scancode, uint64_t>> g_down_at;  // keys down, and g_frames when they went down
std::vector<HeldRelease> g_held;

// Hands on the releases that a started frame has seen pressed.
void hand_on_seen_releases() {
    if (g_held.empty()) return;
    std::vector<HeldRelease> later;
    for (const HeldRelease& h : g_held) {
        if (h.frame < g_frames)
            ImGui_ImplSDL2_ProcessEvent(&h.event);
        else
            later.push_back(h);
    }
    g_held.swap(later);
}

// True when the event is a release to hold back; notes key presses.
bool hold_release(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return false;
    const SDL_Scancode sc = e.key.keysym.scancode;
    auto it = std::find_if(g_down_at.begin(), g_down_at.end(), [&](const auto& d) { return d.first == sc; });
    if (e.type == SDL_KEYDOWN) {
        // Pressed again before its release was handed on: the key is
        // simply down.
        g_held.erase(std::remove_if(g_held.begin(), g_held.end(),
                                    [&](const HeldRelease& h) { return h.event.key.keysym.scancode == sc; }),
                     g_held.end());
        if (it == g_down_at.end())
            g_down_at.emplace_back(sc, g_frames);
        else
            it->second = g_frames;
        return false;
    }
    const bool unseen = it != g_down_at.end() && it->second == g_frames;
    if (it != g_down_at.end()) g_down_at.erase(it);
    if (unseen) g_held.push_back({e, g_frames});
    return unseen;
}

// Dear ImGui of this version takes the mouse from SDL's global state when a
// frame starts, which on X11 follows the pointer only once a button is
// pressed: the pointer seen jumps onto a control on the very frame of the
// click, before anything under it was seen hovered, and a tab then ignores
// the click. The mouse is therefore taken from SDL's mouse events, and
// handed on one change a frame: a frame sees the pointer arrive before the
// press, and the press before the release.
ImVec2 g_mouse_pos(-FLT_MAX, -FLT_MAX);  // where the frames see the pointer
bool g_mouse_down[3] = {};               // left, right, middle as the frames see them
bool g_mouse_known = false;              // g_mouse_pos comes from an event or SDL's state
std::vector<SDL_Event> g_mouse_queue;    // mouse events not yet seen by a frame

int button_index(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return -1;
    }
}

// The pointer as SDL last saw it in the window, for when events have not
// told it yet (the layer starts, or takes the mouse back from the game).
// Events that came before this first frame (a click on a window that has
// just opened) tell it themselves: the frames start from a pointer outside
// with no button down and see them one change a frame.
void mouse_from_sdl() {
    g_mouse_known = true;
    if (!g_mouse_queue.empty()) {
        g_mouse_pos = ImVec2(-FLT_MAX, -FLT_MAX);
        std::fill(std::begin(g_mouse_down), std::end(g_mouse_down), false);
        return;
    }
    int x = 0, y = 0;
    const Uint32 buttons = SDL_GetMouseState(&x, &y);
    g_mouse_pos = SDL_GetMouseFocus() == g_win ? ImVec2(float(x), float(y)) : ImVec2(-FLT_MAX, -FLT_MAX);
    g_mouse_down[0] = (buttons & SDL_BUTTON_LMASK) != 0;
    g_mouse_down[1] = (buttons & SDL_BUTTON_RMASK) != 0;
    g_mouse_down[2] = (buttons & SDL_BUTTON_MMASK) != 0;
}

// Queues a mouse event in window pixels: SDL gives the pointer's place in
// the renderer's logical pixels while a logical size is set (the game's
// picture under the menu).
void queue_mouse_event(SDL_Event e) {
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(g_ren, &lw, &lh);
    if (lw > 0 &&
        (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)) {
        int& x = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
        int& y = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
        SDL_RenderLogicalToWindow(g_ren, float(x), float(y), &x, &y);
    }
    g_mouse_queue.push_back(e);
}

// Takes the queued mouse events that one frame can see: a move, and the
// button changes at the pointer's place, until a button would change twice
// or after the pointer moved.
void take_mouse_events() {
    bool moved = false, changed[3] = {};
    size_t used = 0;
    for (; used < g_mouse_queue.size(); ++used) {
        const SDL_Event& e = g_mouse_queue[used];
        ImVec2 at(-FLT_MAX, -FLT_MAX);
        if (e.type == SDL_MOUSEMOTION) at = ImVec2(float(e.motion.x), float(e.motion.y));
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
            at = ImVec2(float(e.button.x), float(e.button.y));
        if (at.x != g_mouse_pos.x || at.y != g_mouse_pos.y) {
            if (changed[0] || changed[1] || changed[2]) break;
            g_mouse_pos = at;
            moved = true;
        }
        if (e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP) continue;  // a move or the leaving
        const int b = button_index(e.button.button);
        if (b < 0) continue;
        if (moved || changed[b]) break;
        g_mouse_down[b] = e.type == SDL_MOUSEBUTTONDOWN;
        changed[b] = true;
    }
    g_mouse_queue.erase(g_mouse_queue.begin(), g_mouse_queue.begin() + long(used));
}

// Window pixels per window unit: above 1 on high-density displays. SDL2
// offers no content scale of its own, so this is the whole display scale.
float display_scale() {
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(g_win, &ww, &wh);
    if (ww <= 0 || SDL_GetRendererOutputSize(g_ren, &ow, &oh) != 0 || ow <= 0) return 0;
    return float(ow) / float(ww);
}

// Code point of the UTF-8 sequence at `s`, advancing it; invalid bytes
// give 0xFFFD.
uint32_t next_code_point(const unsigned char*& s) {
    uint32_t c = *s++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && extra == 0) return 0xFFFD;
    c &= 0x3Fu >> extra;
    for (; extra > 0; --extra) {
        if ((*s & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (*s++ & 0x3Fu);
    }
    return c;
}

// (Re)loads the font at `px` pixels into the atlas; the renderer back end
// uploads the new atlas at its next frame.
void load_font(float px) {
    if (px == g_font_px) return;
    ImGuiIO& io = ImGui::GetIO();
    if (g_font_px != 0) ImGui_ImplSDLRenderer_DestroyFontsTexture();
    io.Fonts->Clear();
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(kUiFont), int(kUiFontSize), px, &cfg,
                                   glyph_ranges().data());
    g_font_px = px;
}

}  // namespace

const std::vector<ImWchar>& glyph_ranges() {
    static const std::vector<ImWchar> ranges = [] {
        std::vector<bool> want(0x10000, false);
        for (uint32_t c = 0x20; c <= 0xFF; ++c) want[c] = c < 0x7F || c >= 0xA0;
        // Marks the windows use beyond the message texts: ellipsis, dashes,
        // quotes, bullet, single angle quotes, arrows.
        for (uint32_t c : {0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x2022u, 0x2026u, 0x2039u,
                           0x203Au, 0x2190u, 0x2191u, 0x2192u, 0x2193u})
            want[c] = true;
        for (const auto* table : {kEn, kEs}) {
            for (uint32_t i = 0; i < kMessageCount; ++i) {
                for (auto* s = reinterpret_cast<const unsigned char*>(table[i]); *s;) {
                    uint32_t c = next_code_point(s);
                    if (c >= 0x20 && c < 0x10000) want[c] = true;
                }
            }
        }
        std::vector<ImWchar> out;
        for (uint32_t c = 0; c < 0x10000; ++c) {
            if (!want[c]) continue;
            uint32_t last = c;
            while (last + 1 < 0x10000 && want[last + 1]) ++last;
            out.push_back(ImWchar(c));
            out.push_back(ImWchar(last));
            c = last;
        }
        out.push_back(0);
        return out;
    }();
    return ranges;
}

bool init(SDL_Window* window, SDL_Renderer* renderer) {
    if (g_win) return true;
    if (!window || !renderer) return false;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    g_font_px = 0;
    if (!ImGui_ImplSDL2_InitForSDLRenderer(window)) {
        ImGui::DestroyContext();
        return false;
    }
    if (!ImGui_ImplSDLRenderer_Init(renderer)) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        return false;
    }
    g_win = window;
    g_ren = renderer;
    g_software = software_renderer(renderer);
    float s = display_scale();
    apply_style(s > 0 ? s : 1.0f);
    return true;
}

void shutdown() {
    if (!g_win) return;
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    g_win = nullptr;
    g_ren = nullptr;
    g_font_px = 0;
    g_held.clear();
    g_down_at.clear();
    g_mouse_queue.clear();
    g_mouse_known = false;
}

bool ready() {
    return g_win != nullptr;
}

void release_keys() {
    g_held.clear();
    g_down_at.clear();
    // The game had the mouse meanwhile: what was queued before it is old.
    g_mouse_queue.clear();
    g_mouse_known = false;
    if (g_win) ImGui::GetIO().ClearInputKeys();
}

float scale() {
    return g_scale;
}

void apply_style(float s) {
    ImGuiStyle& st = ImGui::GetStyle();
    st = ImGuiStyle();
    ImGui::StyleColorsDark(&st);
    st.WindowPadding = ImVec2(14, 12);
    st.WindowRounding = 4;
    st.WindowBorderSize = 2;
    st.FramePadding = ImVec2(8, 5);
    st.FrameRounding = 3;
    st.FrameBorderSize = 0;
    st.ItemSpacing = ImVec2(10, 8);
    st.GrabRounding = 3;
    st.TabRounding = 3;
    ImVec4* c = st.Colors;
    c[ImGuiCol_Text] = kText;
    c[ImGuiCol_TextDisabled] = kHelp;
    c[ImGuiCol_WindowBg] = kPanelBg;
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    // Opaque: lists open over other rows, which must not show through.
    c[ImGuiCol_PopupBg] = ImVec4(kPanelBg.x, kPanelBg.y, kPanelBg.z, 1.0f);
    c[ImGuiCol_Border] = kPanelBorder;
    c[ImGuiCol_FrameBg] = kFrameBg;
    c[ImGuiCol_FrameBgHovered] = kSelBar;
    c[ImGuiCol_FrameBgActive] = kSelBarHover;
    c[ImGuiCol_TitleBg] = kSelBar;
    c[ImGuiCol_TitleBgActive] = kSelBar;
    c[ImGuiCol_CheckMark] = kTitle;
    c[ImGuiCol_SliderGrab] = kTitle;
    c[ImGuiCol_SliderGrabActive] = kValueSel;
    c[ImGuiCol_Button] = kButton;
    c[ImGuiCol_ButtonHovered] = kSelBar;
    c[ImGuiCol_ButtonActive] = kSelBarHover;
    c[ImGuiCol_Header] = kSelBar;
    c[ImGuiCol_HeaderHovered] = kSelBarHover;
    c[ImGuiCol_HeaderActive] = kSelBarHover;
    c[ImGuiCol_Separator] = kPanelBorder;
    c[ImGuiCol_TabHovered] = kSelBarHover;
    c[ImGuiCol_Tab] = kButton;
    c[ImGuiCol_TabActive] = kSelBar;
    c[ImGuiCol_PlotHistogram] = kPanelBorder;
    c[ImGuiCol_NavHighlight] = kTitle;
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.6f);
    // SDL's software renderer draws anti-aliasing fringes as triangles, at a
    // cost out of proportion with what they show; without them every edge
    // is a rectangle or a row of one.
    if (g_software) st.AntiAliasedFill = st.AntiAliasedLines = st.AntiAliasedLinesUseTex = false;
    st.ScaleAllSizes(s);
    g_scale = s;
    // The font is rasterised at the scaled size rather than stretched.
    if (g_win) load_font(std::round(kFontPixels * s));
}

bool process_event(const SDL_Event& e) {
    if (!g_win) return false;
    // Releases held back for a frame that has started since go first, so
    // that events reach Dear ImGui in their order.
    hand_on_seen_releases();
    const bool leave = e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE;
    if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP || leave)
        queue_mouse_event(e);
    if (e.type != SDL_MOUSEBUTTONDOWN && !hold_release(e)) ImGui_ImplSDL2_ProcessEvent(&e);
    const ImGuiIO& io = ImGui::GetIO();
    switch (e.type) {
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            return io.WantCaptureMouse;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
            return io.WantCaptureKeyboard;
        default:
            return false;
    }
}

void begin_frame() {
    float s = display_scale();
    if (s > 0 && s != g_scale) apply_style(s);
    g_logical = logical_size_off(g_ren);
    // The platform back end opens gamepad 0 each frame for navigation and
    // never closes it; when someone already holds it open, that extra
    // reference is given back so the owner's close really closes it.
    SDL_GameController* held = nullptr;
    if ((ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) && SDL_NumJoysticks() > 0)
        held = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(0));
    hand_on_seen_releases();
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    if (held) SDL_GameControllerClose(held);
    if (!g_mouse_known) mouse_from_sdl();
    take_mouse_events();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = g_mouse_pos;
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = g_mouse_down[b];
    ImGui::NewFrame();
    ++g_frames;
}

void end_frame() {
    ImGui::Render();
    if (g_software)
        render_software(g_ren, ImGui::GetDrawData());
    else
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    logical_size_restore(g_ren, g_logical);
}

}  // namespace ui
