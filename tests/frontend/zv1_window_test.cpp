// zv1 in a window on a virtual X display of its own (Xvfb, software
// renderer): the window shows the cartridge's frames scaled, the run keeps
// the frame rate, and the CRT look changes the window's picture.
#include <gtest/gtest.h>

#include <cstdio>

#include "frontend/settings.h"
#include "tests/frontend/virtual_display.h"
#include "tests/frontend/zv1_child.h"
#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

class Zv1Window : public XvfbTest {
  protected:
    // A windowed run of `frames` frames with the window captured at frame 30.
    RunResult run_window(const Scratch& s, const std::string& video, int frames,
                         std::vector<std::string> env = {}) {
        fs::path ini = s.cart_ini("[video]\nscale = 2\nvsync = 0\nfilter = nearest\n" + video +
                                  "[audio]\nenabled = 0\n");
        env.insert(env.end(), {"DISPLAY=" + xvfb().name(), "SDL_VIDEODRIVER=x11",
                               "SDL_RENDER_DRIVER=software", "ZV_MENU_SHOT=30:w"});
        return s.run({"--config", ini.string(), "--frames", std::to_string(frames)}, env);
    }
};

double luma(const uint8_t* p) {
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// Median time between two presents, from the frame statistics lines.
double present_p50_ms(const std::string& out) {
    size_t at = out.find("[frames] entre imagenes");
    if (at == std::string::npos) return -1;
    size_t p50 = out.find("p50", at);
    return std::atof(out.c_str() + p50 + 3);
}

}  // namespace

TEST_F(Zv1Window, ShowsTheFramesScaledAndKeepsTheRate) {
    Scratch s;
    RunResult r = run_window(s, "", 240, {"ZV_FRAMESTATS=1"});
    ASSERT_EQ(r.code, 0) << r.out;
    Rgb img;
    ASSERT_TRUE(load_rgb(s.dir / "w_game.png", &img)) << r.out;
    ASSERT_EQ(img.w, 640);
    ASSERT_EQ(img.h, 480);
    // Frame 30 shows the cartridge's picture 29, each pixel twice as wide
    // and twice as tall.
    std::vector<uint16_t> ref = cart_picture(29, Settings{}.dsw());
    int bad = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            uint16_t p = ref[size_t(y / 2) * 320 + size_t(x / 2)];
            const uint8_t* q = img.at(x, y);
            if (q[0] >> 3 != red5(p) || q[1] >> 3 != green5(p) || q[2] >> 3 != blue5(p)) ++bad;
        }
    }
    EXPECT_EQ(bad, 0);
    // Paced at 16.95 ms per frame: never faster than about 59 frames per
    // second. A busy machine may make frames late, so the upper bound only
    // catches a run that lost its pacing clock altogether; the host
    // benchmark measures the real rate and drift.
    double p50 = present_p50_ms(r.out);
    EXPECT_GT(p50, 15.5) << r.out;
    EXPECT_LT(p50, 40.0) << r.out;
}

TEST_F(Zv1Window, ScanlinesAndCrtChangeThePicture) {
    Scratch plain_dir("plain"), lines_dir("lines"), crt_dir("crt");
    ASSERT_EQ(run_window(plain_dir, "", 31).code, 0);
    ASSERT_EQ(run_window(lines_dir, "scanlines = 2\n", 31).code, 0);
    RunResult r = run_window(crt_dir, "crt = 2\n", 31);
    ASSERT_EQ(r.code, 0) << r.out;
    Rgb plain, lines, crt;
    ASSERT_TRUE(load_rgb(plain_dir.dir / "w_game.png", &plain));
    ASSERT_TRUE(load_rgb(lines_dir.dir / "w_game.png", &lines));
    ASSERT_TRUE(load_rgb(crt_dir.dir / "w_game.png", &crt));
    ASSERT_EQ(crt.w, 640);

    // Strong scanlines at two window rows per line: the bottom row of each
    // line is darkened by alpha 140, the top row is untouched.
    double top = 0, top_ref = 0, bottom = 0, bottom_ref = 0;
    for (int y = 20; y < 460; y += 2) {
        for (int x = 0; x < 640; x += 7) {
            top += luma(lines.at(x, y));
            top_ref += luma(plain.at(x, y));
            bottom += luma(lines.at(x, y + 1));
            bottom_ref += luma(plain.at(x, y + 1));
        }
    }
    EXPECT_NEAR(top / top_ref, 1.0, 0.01);
    EXPECT_NEAR(bottom / bottom_ref, 1 - 140.0 / 255, 0.03);

    // CRT: the curved picture leaves the window's corners black ...
    for (auto [x, y] : {std::pair{3, 3}, {636, 3}, {3, 476}, {636, 476}}) {
        const uint8_t* p = crt.at(x, y);
        EXPECT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
    }
    // ... the aperture mask makes columns in a row alternate red, green and
    // blue in steps of three ...
    double phase[3][3] = {};
    for (int y = 236; y < 244; ++y)
        for (int x = 290; x < 350; ++x)
            for (int ch = 0; ch < 3; ++ch) phase[x % 3][ch] += crt.at(x, y)[ch];
    for (int ch = 0; ch < 3; ++ch) {
        double hi = std::max({phase[0][ch], phase[1][ch], phase[2][ch]});
        double lo = std::min({phase[0][ch], phase[1][ch], phase[2][ch]});
        if (hi > 0) {
            EXPECT_GT(hi / std::max(lo, 1.0), 1.08) << "channel " << ch;
        }
    }
    // ... and the vignette darkens toward the corners far more than the
    // centre, relative to the plain picture of the same rows.
    auto area = [](const Rgb& img, int x0, int y0) {
        double sum = 0;
        for (int y = y0; y < y0 + 24; ++y)
            for (int x = x0; x < x0 + 24; ++x) sum += luma(img.at(x, y));
        return sum;
    };
    double centre = area(crt, 308, 228) / area(plain, 308, 228);
    double corner = area(crt, 60, 60) / area(plain, 60, 60);
    EXPECT_LT(corner, centre * 0.9) << corner << " vs " << centre;
}

// The menu pictures at 960x720: one per tab and the game alone, different
// in English and Spanish; around the menu, and in the game picture, the
// window shows the cartridge's frame scaled three times, pixel for pixel.
TEST_F(Zv1Window, MenuPicturesInBothLanguages) {
    const char* const kShots[] = {"_main.png", "_ctrl.png", "_game_tab.png", "_saves.png", "_game.png"};
    Scratch s;
    fs::path ini = s.cart_ini("[video]\nscale = 2\nvsync = 0\nfilter = nearest\n[audio]\nenabled = 0\n");
    for (const char* lang : {"en", "es"}) {
        RunResult r = s.run({"--config", ini.string(), "--frames", "31"},
                            {"DISPLAY=" + xvfb().name(), "SDL_VIDEODRIVER=x11", "SDL_RENDER_DRIVER=software",
                             std::string("ZV_LANG=") + lang, std::string("ZV_MENU_SHOT=30:") + lang,
                             "ZV_MENU_SHOT_SIZE=960x720"});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("[ui] ventana 960x720"), std::string::npos) << r.out;
    }
    std::vector<uint16_t> ref = cart_picture(29, Settings{}.dsw());
    // Pixel (x, y) of `img` shows the frame scaled `k` times.
    auto matches = [&](const Rgb& img, int x, int y, int k = 3) {
        uint16_t p = ref[size_t(y / k) * 320 + size_t(x / k)];
        const uint8_t* q = img.at(x, y);
        return q[0] >> 3 == red5(p) && q[1] >> 3 == green5(p) && q[2] >> 3 == blue5(p);
    };
    for (const char* shot : kShots) {
        Rgb en, es;
        ASSERT_TRUE(load_rgb(s.dir / (std::string("en") + shot), &en)) << shot;
        ASSERT_TRUE(load_rgb(s.dir / (std::string("es") + shot), &es)) << shot;
        ASSERT_EQ(en.w, 960);
        ASSERT_EQ(en.h, 720);
        ASSERT_EQ(es.w, 960);
        ASSERT_EQ(es.h, 720);
        bool game = std::string(shot) == "_game.png";
        if (game)
            EXPECT_EQ(en.px, es.px);
        else
            EXPECT_NE(en.px, es.px) << shot;
        // The menu window (620x640, centred) leaves the side bands to the
        // game; the game picture alone is the frame everywhere.
        int bad = 0;
        for (const Rgb* img : {&en, &es}) {
            for (int y = 0; y < 720; ++y)
                for (int x = 0; x < 960; ++x)
                    if ((game || x < 166 || x >= 794) && !matches(*img, x, y)) ++bad;
        }
        EXPECT_EQ(bad, 0) << shot;
    }
    // The slot picture saved for the Save states tab is the frame itself.
    Rgb thumb;
    ASSERT_TRUE(load_rgb(s.dir / "saves/zv1_slot9.png", &thumb));
    ASSERT_EQ(thumb.w, 320);
    ASSERT_EQ(thumb.h, 240);
    int bad = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (!matches(thumb, x, y, 1)) ++bad;
    EXPECT_EQ(bad, 0);
}

// A windowed run stopped by SIGTERM ends like a quit, as a headless one
// does: exit code 0 and a WAV file whose header counts its samples.
TEST_F(Zv1Window, SignalEndsTheRunLikeAQuit) {
    Scratch s;
    fs::path ini = s.cart_ini("[video]\nscale = 1\nvsync = 0\n[audio]\nenabled = 0\n");
    expect_signal_ends_run(s.dir, {"--config", ini.string()}, SIGTERM,
                           {"DISPLAY=" + xvfb().name(), "SDL_VIDEODRIVER=x11", "SDL_RENDER_DRIVER=software"});
}
