// Video output: the picture texture, scaling into the window, scanlines,
// the CRT look, overlays, window shots and presenting.
#include <SDL_image.h>

#include <algorithm>
#include <vector>

#include "frontend/host.h"
#include "frontend/logical_size.h"
#include "frontend/pacing.h"
#include "frontend/ui.h"
#include "gamedata/messages.h"

// Applies the video settings to the renderer and builds each shown frame on it. A frame goes in
// order from the 320x240 picture through the CRT look or a plain copy, scanline bars, and the menu
// or notices to an optional window shot, then is presented. The network wait screen is a separate
// path that clears the window and shows only text. Without a renderer these paths return early.
void Host::apply_video() {
    if (!renderer) return;
    SDL_RenderSetVSync(renderer, settings.vsync ? 1 : 0);
    SDL_SetTextureScaleMode(frame_tex, settings.filter_linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_RenderSetLogicalSize(renderer, 320, 240);
    SDL_RenderSetIntegerScale(renderer, settings.integer_scale ? SDL_TRUE : SDL_FALSE);
}

void Host::present(const uint16_t* frame) {
    if (!renderer) return;
    // The pitch is in bytes: 320 pixels of 2 bytes each make 640.
    SDL_UpdateTexture(frame_tex, nullptr, frame, 640);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);

    int out_w = 0, out_h = 0;
    bool have_rect = SDL_GetRendererOutputSize(renderer, &out_w, &out_h) == 0;
    SDL_FRect rect = picture_rect(out_w, out_h, settings.integer_scale);

    bool drawn = false;
    if (settings.crt != 0 && have_rect) {
        CrtParams p = crt_params(settings.crt);
        float s = settings.scanlines == 1 ? 0.27f : settings.scanlines == 2 ? 0.55f : 0.0f;
        // The stronger of the two wins: with a preset at 0.4, setting 1 (0.27) leaves 0.4, while
        // setting 2 raises it to 0.55.
        p.scanlines = std::max(p.scanlines, s);
        RawPixels raw(renderer);
        drawn = crt.draw(renderer, frame_tex, rect, p, settings.filter_linear);
    }
    // Also the fallback when the CRT pass reports failure; the null target fills the logical
    // 320x240 area, which SDL scales to the window.
    if (!drawn) SDL_RenderCopy(renderer, frame_tex, nullptr, nullptr);

    static std::vector<SDL_FRect> bars;
    // The CRT look takes its scanlines through its parameters, so bars are for the plain picture
    // only. At 480 high each of the 240 lines covers two output pixels, the least that leaves room
    // for a dark part.
    if (settings.scanlines != 0 && settings.crt == 0 && have_rect && rect.h >= 480) {
        RawPixels raw(renderer);
        scanline_bars(rect, bars);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, settings.scanlines == 1 ? 70 : 140);
        SDL_RenderFillRectsF(renderer, bars.data(), int(bars.size()));
    }

    if (menu_open) {
        menu_draw();
    } else if (ui::ready() && (ui::toast_visible() || !notice_text.empty())) {
        ui::begin_frame();
        if (!notice_text.empty()) draw_notice();
        ui::draw_toast();
        ui::end_frame();
    }

    if (!shot_path.empty() && have_rect) {
        RawPixels raw(renderer);
        if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, out_w, out_h, 32, SDL_PIXELFORMAT_ARGB8888)) {
            // Read before presenting, because the back buffer's content is undefined afterwards;
            // the menu or notices drawn above are therefore in the shot.
            if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) == 0)
                IMG_SavePNG(s, shot_path.c_str());
            SDL_FreeSurface(s);
        }
    }
    // Cleared even when the shot failed, so a request is tried once and not on every frame.
    shot_path.clear();
    SDL_RenderPresent(renderer);
    // Slot pictures replaced while this frame was built are no longer drawn.
    free_dead_textures();
}

// Must run between ui::begin_frame and ui::end_frame, as it adds to the current frame's draw list.
void Host::draw_net_wait() const {
    // The session's own status text as it stands, and under it how to give
    // up waiting, centred.
    const std::string cancel = std::string("Esc: ") + tr(S{117} /* Cancel */);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float line = ImGui::GetTextLineHeightWithSpacing();
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    auto centred = [&](const std::string& text, float y, const ImVec4& colour) {
        const ImVec2 size = ImGui::CalcTextSize(text.c_str());
        dl->AddText(ImVec2((display.x - size.x) / 2, y), ImGui::ColorConvertFloat4ToU32(colour),
                    text.c_str());
    };
    // With a height of 480 and a line of 20, the texts start at 220 and 250.
    centred(net_status, display.y / 2 - line, ui::kText);
    centred(cancel, display.y / 2 + line / 2, ui::kHelp);
}

void Host::present_net_wait() {
    if (!renderer || !ui::ready()) return;
    // Drawn when the text changes, and every 100 ms for a window that was
    // covered or resized meanwhile.
    const uint64_t now = monotonic_ns();
    if (net_status == net_wait_shown && now - net_wait_drawn_ns < 100000000) return;
    net_wait_shown = net_status;
    net_wait_drawn_ns = now;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    ui::begin_frame();
    draw_net_wait();
    ui::end_frame();
    SDL_RenderPresent(renderer);
}
