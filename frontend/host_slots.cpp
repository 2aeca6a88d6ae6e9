// Save-state slots (state file plus a picture of the moment, both in the
// saves folder) and screenshots of the game picture.
#include <SDL_image.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "frontend/host.h"
#include "frontend/ui.h"
#include "gamedata/input_file.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/read_whole.h"
#include "gamedata/write_atomic.h"

std::string Host::state_path(int i) const {
    return saves_dir + "/zv1_slot" + std::to_string(i) + ".state";
}
std::string Host::thumb_path(int i) const {
    return saves_dir + "/zv1_slot" + std::to_string(i) + ".png";
}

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

// A seekable SDL stream over a growing byte vector (the BMP writer goes
// back to patch its header), so that an image is put together in memory
// and lands through write_atomic.
struct MemorySink {
    std::vector<uint8_t> bytes;
    size_t pos = 0;

    static MemorySink* of(SDL_RWops* rw) { return static_cast<MemorySink*>(rw->hidden.unknown.data1); }

    SDL_RWops* open() {
        SDL_RWops* rw = SDL_AllocRW();
        if (!rw) return nullptr;
        rw->type = SDL_RWOPS_UNKNOWN;
        rw->hidden.unknown.data1 = this;
        rw->size = [](SDL_RWops* self) -> Sint64 { return Sint64(of(self)->bytes.size()); };
        rw->seek = [](SDL_RWops* self, Sint64 offset, int whence) -> Sint64 {
            MemorySink* m = of(self);
            Sint64 base = whence == RW_SEEK_SET   ? 0
                          : whence == RW_SEEK_CUR ? Sint64(m->pos)
                                                  : Sint64(m->bytes.size());
            if (base + offset < 0) return SDL_SetError("seek");
            m->pos = size_t(base + offset);
            return Sint64(m->pos);
        };
        rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
        rw->write = [](SDL_RWops* self, const void* p, size_t size, size_t n) -> size_t {
            MemorySink* m = of(self);
            size_t len = size * n;
            if (m->bytes.size() < m->pos + len) m->bytes.resize(m->pos + len);
            std::memcpy(m->bytes.data() + m->pos, p, len);
            m->pos += len;
            return n;
        };
        rw->close = [](SDL_RWops* self) -> int {
            SDL_FreeRW(self);
            return 0;
        };
        return rw;
    }
};

}  // namespace

bool Host::save_screenshot(const uint16_t* pixels, const std::string& path, std::string* err) {
    SDL_Surface* wrap = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint16_t*>(pixels), 320, 240, 16, 640,
                                                           SDL_PIXELFORMAT_XBGR1555);
    SDL_Surface* rgb = wrap ? SDL_ConvertSurfaceFormat(wrap, SDL_PIXELFORMAT_RGB24, 0) : nullptr;
    bool png = false;
    if (path.size() >= 5) {
        std::string end = path.substr(path.size() - 4);
        for (char& c : end)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        png = end == ".png";
    }
    MemorySink image;
    std::string why;
    SDL_RWops* sink = rgb ? image.open() : nullptr;
    bool ok = sink && (png ? IMG_SavePNG_RW(rgb, sink, 1) : SDL_SaveBMP_RW(rgb, sink, 1)) == 0;
    if (!ok) why = SDL_GetError();
    ok = ok && write_atomic_as_given(path_from_utf8(path), image.bytes.data(), image.bytes.size(), &why);
    if (rgb) SDL_FreeSurface(rgb);
    if (wrap) SDL_FreeSurface(wrap);
    if (!ok) {
        std::fprintf(stderr, "[ui] no se pudo guardar la captura %s: %s\n", path.c_str(), why.c_str());
        if (err) *err = "no se pudo guardar la captura " + path + ": " + why;
        return false;
    }
    std::fprintf(stderr, "[ui] captura %s\n", path.c_str());
    return true;
}

std::string Host::save_screenshot_key() {
    // The frame counter restarts with every reset, session and slot load, so
    // a name is taken only when it is free; creating the file exclusively
    // claims it, and the picture then replaces that empty claim.
    char stem[40];
    std::snprintf(stem, sizeof stem, "shot_%06" PRIu64, machine.frame);
    std::string path;
    for (int n = 1; n <= 1000 && path.empty(); ++n) {
        char name[64];
        if (n == 1)
            std::snprintf(name, sizeof name, "/%s.png", stem);
        else
            std::snprintf(name, sizeof name, "/%s_%d.png", stem, n);
        const std::string candidate = saves_dir + name;
        if (FILE* f = fopen_u(path_from_utf8(candidate), "wbx")) {
            std::fclose(f);
            path = candidate;
        } else if (errno != EEXIST) {
            break;
        }
    }
    const bool en = language() == Lang::en;
    std::string why;
    if (path.empty()) {
        why = std::strerror(errno);
        std::fprintf(stderr, "[ui] no se pudo guardar la captura en %s: %s\n", saves_dir.c_str(),
                     why.c_str());
    } else if (!save_screenshot(machine.last_frame(), path, &why)) {
        std::error_code ignored;
        std::filesystem::remove(path_from_utf8(path), ignored);
        path.clear();
    }
    if (path.empty())
        ui::toast(std::string(en ? "Screenshot not saved: " : "Captura no guardada: ") + why, ui::kError);
    else
        ui::toast(std::string(en ? "Screenshot: " : "Captura: ") + path);
    return path;
}

bool Host::state_file_ok(const std::string& path, std::string* err) {
    if (std::string why = input_refusal(path); !why.empty()) {
        if (err) *err = "no se pudo cargar el savestate: " + why;
        return false;
    }
    FILE* f = fopen_u(path_from_utf8(path), "rb");
    if (!f) {
        if (err) *err = "no se pudo abrir el savestate " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    if (!Machine::state_valid(path)) {
        if (err) *err = path + " no es un savestate válido para esta versión";
        return false;
    }
    return true;
}

void Host::save_slot(int i) {
    bool ok = machine.save_state(state_path(i));
    if (ok) save_screenshot(machine.last_frame(), thumb_path(i));
    ui::toast(fmt(ok ? S{86} /* Saved to slot %d */ : S{88} /* Could not save slot %d */, i + 1),
              ok ? ui::kToast : ui::kError);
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
        ui::toast(fmt(S{87} /* Loaded slot %d */, i + 1));
        return true;
    }
    ui::toast(fmt(S{89} /* Slot %d is empty or unr… */, i + 1), ui::kError);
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
    // Read through the program's own open: a pipe or a device at the
    // picture's name is refused at once instead of holding the menu up.
    std::string png;
    if (!read_whole(path_from_utf8(thumb_path(i)), &png, kSmallFileBytes)) return;
    SDL_RWops* in = SDL_RWFromConstMem(png.data(), int(png.size()));
    if (SDL_Surface* pic = in ? IMG_Load_RW(in, 1) : nullptr) {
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
