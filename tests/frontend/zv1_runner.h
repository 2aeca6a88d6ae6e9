// Runs the zv1 program in a scratch folder and reads back what it wrote;
// reads PNG pictures and recomputes the test cartridge's frames.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gamedata/checksum.h"
#include "tests/cartridge/rom/cart_shared.h"
#include "tests/common/test_files.h"

namespace zv1test {

namespace fs = std::filesystem;

struct RunResult {
    int code = -1;
    std::string out;  // standard output and standard error
};

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q.append("'\\''");
        else
            q.push_back(c);
    }
    q.push_back('\'');
    return q;
}

using test_files::read_text;

// A fresh folder per test, removed afterwards.
class Scratch {
  public:
    explicit Scratch(const std::string& tag = "") {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = test_files::temp_root() /
              ("zv1test_" + std::string(info->test_suite_name()) + "_" + info->name() + tag);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() { fs::remove_all(dir); }
    fs::path dir;

    // zv1 with `args` in `dir`; `env` is a list of NAME=value settings;
    // `limits` is shell text run first in the same shell ("ulimit -f 100; ").
    RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  const std::string& limits = "") const {
        std::string cmd = "cd ";
        cmd.append(quote(dir.string())).append(" && ").append(limits).append("env");
        for (const auto& e : env) cmd.append(" ").append(quote(e));
        cmd.append(" ").append(quote(ZV1_PATH));
        for (const auto& a : args) cmd.append(" ").append(quote(a));
        cmd.append(" > zv1.out 2>&1");
        RunResult r;
        int st = std::system(cmd.c_str());
        r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = read_text(dir / "zv1.out");
        return r;
    }

    // game.ini for the test cartridge with absolute paths and extra lines.
    fs::path cart_ini(const std::string& extra = "", const std::string& rom = "") const {
        fs::path cart = ZV_CART_DIR;
        fs::path ini = dir / "game.ini";
        std::ofstream f(ini, std::ios::binary);
        f << "[paths]\n"
          << "rom = " << (rom.empty() ? (cart / "rom/cart.bin").string() : rom) << "\n"
          << "disk = " << (cart / "disk/cart.img").string() << "\n"
          << "samples = " << (cart / "sound").string() << "\n"
          << "saves = saves\ncapture = capture\n"
          << extra;
        return ini;
    }
};

// A picture as 8-bit RGB, row-major.
struct Rgb {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // 3 bytes per pixel
    const uint8_t* at(int x, int y) const { return &px[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
};

inline bool load_rgb(const fs::path& path, Rgb* out) {
    SDL_Surface* s = IMG_Load(path.string().c_str());
    if (!s) return false;
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(s);
    if (!c) return false;
    out->w = c->w;
    out->h = c->h;
    out->px.resize(size_t(c->w) * size_t(c->h) * 3);
    for (int y = 0; y < c->h; ++y)
        std::memcpy(&out->px[size_t(y) * size_t(c->w) * 3], static_cast<uint8_t*>(c->pixels) + y * c->pitch,
                    size_t(c->w) * 3);
    SDL_FreeSurface(c);
    return true;
}

// The cartridge's picture of frame n with idle players, in the board's
// 16-bit layout (red in bits 0-4, green 5-9, blue 10-14).
inline std::vector<uint16_t> cart_picture(uint32_t n, uint32_t dsw) {
    std::vector<uint16_t> page(CART_W * CART_H);
    cart_draw(page.data(), n, 0xFFFFFFFFu, 0xFFFFFFFFu, dsw);
    return page;
}

inline int red5(uint16_t p) {
    return p & 31;
}
inline int green5(uint16_t p) {
    return (p >> 5) & 31;
}
inline int blue5(uint16_t p) {
    return (p >> 10) & 31;
}

// The cartridge's files in a data folder under the library's names,
// recorded as an import records them (the image padded to the disk's size,
// the ROMs under their own CRC-32s).
inline void cart_data_folder(const fs::path& data) {
    fs::path cart = ZV_CART_DIR;
    fs::create_directories(data / "roms");
    fs::create_directories(data / "disk");
    fs::copy_file(cart / "rom" / "cart.bin", data / "roms" / "u98.bin");
    auto crc_of = [](const fs::path& p) {
        const std::string bytes = read_text(p);
        char text[9];
        std::snprintf(text, sizeof text, "%08x", crc32(bytes.data(), bytes.size(), 0));
        return std::string(text);
    };
    std::string sound = "{";
    for (const char* k : {"u10", "u11", "u12", "u13", "u33", "u34", "u35", "u36"}) {
        fs::copy_file(cart / "sound" / (std::string(k) + ".bin"), data / "roms" / (std::string(k) + ".bin"));
        sound += std::string(sound.size() > 1 ? ", " : "") + "\"" + k + "\": \"" +
                 crc_of(data / "roms" / (std::string(k) + ".bin")) + "\"";
    }
    fs::copy_file(cart / "disk" / "cart.img", data / "disk" / "zv.raw");
    fs::resize_file(data / "disk" / "zv.raw", 131076608);
    std::ofstream(data / "library.json")
        << "{\"format\": 1, \"program\": {\"crc\": \"" << crc_of(data / "roms" / "u98.bin") << "\"}, "
        << "\"disk\": {\"sha1\": \"" << std::string(40, 'a') << "\"}, \"sound\": " << sound << "}}";
}

}  // namespace zv1test
