// Save-state slots (state file plus a picture of the moment, both in the
// saves folder) and screenshots of the game picture.
#include <SDL_image.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "frontend/host.h"
#include "frontend/ui.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"

namespace {

// Modification time of `path` in local time, "YYYY-MM-DD hh:mm"; "" when
// unknown.
std::string file_date(const std::string& path) {
    std::error_code ec;
    auto when = std::filesystem::last_write_time(path_from_utf8(path), ec);
    if (ec) return {};
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(when));
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char text[64];  // 16 characters for any real date
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return std::string(text).substr(0, 31);
}

bool ends_in_png(const std::string& path) {
    if (path.size() < 5) return false;
    std::string end = path.substr(path.size() - 4);
    for (char& c : end)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return end == ".png";
}

}  // namespace

std::string Host::state_path(int i) const {
    return saves_dir + "/zv1_slot" + std::to_string(i) + ".state";
}
std::string Host::thumb_path(int i) const {
    return saves_dir + "/zv1_slot" + std::to_string(i) + ".png";
}

bool Host::save_screenshot(const uint16_t* pixels, const std::string& path) {
    const uint16_t* src = pixels ? pixels : g_last_fb;
    SDL_Surface* wrap = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint16_t*>(src), 320, 240, 16, 640,
                                                           SDL_PIXELFORMAT_XBGR1555);
    if (!wrap) return false;
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(wrap, SDL_PIXELFORMAT_RGB24, 0);
    if (!rgb) {
        SDL_FreeSurface(wrap);
        return false;
    }
    int rc = ends_in_png(path) ? IMG_SavePNG(rgb, path.c_str()) : SDL_SaveBMP(rgb, path.c_str());
    if (rc == 0)
        std::fprintf(stderr, "[ui] captura %s\n", path.c_str());
    else
        std::fprintf(stderr, "[ui] no se pudo guardar la captura %s: %s\n", path.c_str(), SDL_GetError());
    SDL_FreeSurface(rgb);
    SDL_FreeSurface(wrap);
    return rc == 0;
}

void Host::save_slot(int i) {
    bool ok = machine.save_state(state_path(i));
    if (ok) save_screenshot(nullptr, thumb_path(i));
    ui::toast(fmt(S{ok ? 86u : 88u}, i + 1));
    std::fprintf(stderr, ok ? "[state] guardado slot %d\n" : "[state] error al guardar slot %d\n", i);
    refresh_slot(i);
}

bool Host::load_slot(int i, FrameAction& action) {
    // The whole file is checked here, so a damaged slot is refused with its
    // own message instead of being reported as loaded and then dropped by
    // the board.
    if (Machine::state_loadable(state_path(i))) {
        machine.pending_state = state_path(i);
        action = FrameAction::LoadState;
        ui::toast(fmt(S{87}, i + 1));
        return true;
    }
    ui::toast(fmt(S{89}, i + 1));
    return false;
}

void Host::refresh_slot(int i) {
    SlotView& s = slots[size_t(i)];
    // A menu frame being built may already draw the old picture: it goes
    // after that frame is shown (free_dead_textures, called by present).
    if (s.thumb) dead_textures.push_back(s.thumb);
    s.thumb = nullptr;
    s.refreshed = true;
    s.valid = Machine::state_valid(state_path(i));
    s.date.clear();
    if (!s.valid) return;
    s.date = file_date(state_path(i));
    if (!renderer) return;
    if (SDL_Surface* pic = IMG_Load(thumb_path(i).c_str())) {
        s.thumb = SDL_CreateTextureFromSurface(renderer, pic);
        if (s.thumb) SDL_SetTextureScaleMode(s.thumb, SDL_ScaleModeLinear);
        SDL_FreeSurface(pic);
    }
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
