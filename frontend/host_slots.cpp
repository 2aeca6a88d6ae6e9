// Save-state slots and screenshots.
#include <SDL_image.h>

#include "frontend/host.h"
#include "frontend/ui.h"
#include "gamedata/messages.h"

std::string Host::state_path(int i) const {
    return saves_dir + "/zv1_slot" + std::to_string(i) + ".state";
}
std::string Host::thumb_path(int i) const {
    return saves_dir + "/zv1_slot" + std::to_string(i) + ".png";
}

void Host::save_screenshot(const uint16_t* pixels, const std::string& path) {
    const uint16_t* src = pixels ? pixels : g_last_fb;
    SDL_Surface* wrap = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint16_t*>(src), 320, 240, 16, 640,
                                                           SDL_PIXELFORMAT_XBGR1555);
    if (!wrap) return;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(wrap, SDL_PIXELFORMAT_RGB24, 0);
    if (!rgb) {
        SDL_FreeSurface(wrap);
        return;
    }
    bool png = false;
    if (path.size() >= 5) {
        std::string end = path.substr(path.size() - 4);
        for (char& c : end)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        png = end == ".png";
    }
    if (png)
        IMG_SavePNG(rgb, path.c_str());
    else
        SDL_SaveBMP(rgb, path.c_str());
    std::fprintf(stderr, "[ui] captura %s\n", path.c_str());
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(wrap);
}

void Host::save_slot(int i) {
    bool ok = machine.save_state(state_path(i));
    if (ok) save_screenshot(nullptr, thumb_path(i));
    ui::toast(fmt(S{ok ? 86u : 88u}, i + 1));
    std::fprintf(stderr, ok ? "[state] guardado slot %d\n" : "[state] error al guardar slot %d\n", i);
    if (slots[size_t(i)].thumb) dead_textures.push_back(slots[size_t(i)].thumb);
    slots[size_t(i)].thumb = nullptr;
    slots[size_t(i)].refreshed = false;
}

void Host::load_slot(int i, FrameAction& action) {
    if (Machine::state_valid(state_path(i))) {
        machine.pending_state = state_path(i);
        action = FrameAction::LoadState;
        ui::toast(fmt(S{87}, i + 1));
        return;
    }
    ui::toast(fmt(S{89}, i + 1));
}

void Host::free_dead_textures() {
    for (SDL_Texture* t : dead_textures) SDL_DestroyTexture(t);
    dead_textures.clear();
}

void Host::free_slots() {
    for (SlotView& s : slots) {
        if (s.thumb) SDL_DestroyTexture(s.thumb);
        s = SlotView{};
    }
    free_dead_textures();
}
