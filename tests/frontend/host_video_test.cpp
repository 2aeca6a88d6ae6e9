// Host::present on SDL's dummy video driver with the software renderer:
// what the window shows for the video settings, read back through the
// window shot.
#include <gtest/gtest.h>

#include <cstdlib>

#include "frontend/host.h"
#include "frontend/ini.h"
#include "tests/common/env_guard.h"
#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

class HostVideo : public ::testing::Test {
  protected:
    test_files::EnvGuard env;  // put back after the host has shut down
    Scratch s;
    Ini ini;
    Host host;
    std::vector<uint16_t> frame = std::vector<uint16_t>(320 * 240, 0x3DEF);  // mid grey

    void start(const std::string& video) {
        env.set("SDL_VIDEODRIVER", "dummy");
        env.set("SDL_RENDER_DRIVER", "software");
        ASSERT_TRUE(ini.load(s.cart_ini("[video]\nvsync = 0\n" + video + "[audio]\nenabled = 0\n").string()));
        Options opts;
        std::string err;
        ASSERT_TRUE(host.init(ini, opts, &err, nullptr, nullptr)) << err;
    }
    void TearDown() override { host.shutdown(); }

    Rgb shot() {
        host.shot_path = (s.dir / "window.png").string();
        host.present(frame.data());
        EXPECT_TRUE(host.shot_path.empty());
        Rgb img;
        EXPECT_TRUE(load_rgb(s.dir / "window.png", &img));
        return img;
    }
    void expect_logical_presentation() {
        int w = 0, h = 0;
        SDL_RenderGetLogicalSize(host.renderer, &w, &h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        EXPECT_EQ(SDL_RenderGetIntegerScale(host.renderer),
                  host.settings.integer_scale ? SDL_TRUE : SDL_FALSE);
    }
};

}  // namespace

TEST_F(HostVideo, NoPlainScanlinesBelow480Rows) {
    start("scale = 1\nscanlines = 2\n");
    Rgb img = shot();
    ASSERT_EQ(img.h, 240);
    EXPECT_EQ(img.at(10, 10)[1], img.at(10, 11)[1]);
    expect_logical_presentation();
}

TEST_F(HostVideo, PlainScanlinesAt480Rows) {
    start("scale = 2\n");
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        host.settings.scanlines = level;
        Rgb img = shot();
        ASSERT_EQ(img.h, 480);
        int alpha = level == 1 ? 70 : 140;
        double top = img.at(100, 100)[1], bottom = img.at(100, 101)[1];
        EXPECT_NEAR(bottom / top, 1 - alpha / 255.0, 0.02);
        expect_logical_presentation();
    }
}

TEST_F(HostVideo, CrtDrawsTheCurvedPictureAndKeepsItsTextures) {
    start("scale = 2\ncrt = 1\n");
    Rgb img = shot();
    EXPECT_EQ(img.at(1, 1)[0] + img.at(1, 1)[1] + img.at(1, 1)[2], 0);  // outside the bulge
    EXPECT_GT(img.at(320, 240)[1], 0);
    expect_logical_presentation();
    EXPECT_EQ(host.crt.target_w, 640);
    EXPECT_EQ(host.crt.target_h, 480);
    EXPECT_EQ(host.crt.mask_level, 0.18f);
    SDL_Texture* target = host.crt.target;
    // Scanlines only: same textures.
    host.settings.scanlines = 2;
    shot();
    EXPECT_EQ(host.crt.target, target);
    EXPECT_EQ(host.crt.mask_level, 0.18f);
    // Strong: the mask is rebuilt for its strength.
    host.settings.crt = 2;
    shot();
    EXPECT_EQ(host.crt.mask_level, 0.35f);
    // Off: the plain picture, textures kept until shut-down.
    host.settings.crt = 0;
    host.settings.scanlines = 0;
    img = shot();
    EXPECT_EQ(img.at(1, 1)[1], img.at(320, 240)[1]);
    EXPECT_NE(host.crt.target, nullptr);
    host.shutdown();
    EXPECT_EQ(host.crt.target, nullptr);
    EXPECT_EQ(host.crt.mask_tex, nullptr);
}

TEST_F(HostVideo, SwappedColoursOnScreenOnly) {
    start("scale = 1\nswap_rb = 1\n");
    std::fill(frame.begin(), frame.end(), uint16_t{0x001F});  // red in the board's layout
    Rgb img = shot();
    EXPECT_LT(img.at(160, 120)[0], 8);
    EXPECT_GT(img.at(160, 120)[2], 247);
    // Both file kinds, put together in memory (the BMP writer seeks back to
    // patch its header) and written through write_atomic.
    for (const char* name : {"shot.png", "shot.bmp"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Host::save_screenshot(frame.data(), (s.dir / name).string()));
        Rgb saved;
        ASSERT_TRUE(load_rgb(s.dir / name, &saved));
        EXPECT_EQ(saved.w, 320);
        EXPECT_EQ(saved.h, 240);
        EXPECT_GT(saved.at(160, 120)[0], 247);
        EXPECT_LT(saved.at(160, 120)[2], 8);
    }
    EXPECT_EQ(fs::file_size(s.dir / "shot.bmp"), 54u + 320 * 240 * 3);
}
