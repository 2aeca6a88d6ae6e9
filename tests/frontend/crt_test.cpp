// The CRT look's arithmetic: strengths, the curved mesh, the target size
// bands, the logical picture area and the plain scanline bars.
#include "frontend/crt.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Crt, ParamsByLevel) {
    struct {
        int level;
        CrtParams p;
    } cases[] = {{-1, {0, 0, 0, 0}},
                 {0, {0, 0, 0, 0}},
                 {1, {0.03f, 0.25f, 0.22f, 0.18f}},
                 {2, {0.07f, 0.45f, 0.40f, 0.35f}},
                 {9, {0.07f, 0.45f, 0.40f, 0.35f}}};
    for (const auto& c : cases) {
        CrtParams p = crt_params(c.level);
        EXPECT_EQ(p.curvature, c.p.curvature) << c.level;
        EXPECT_EQ(p.vignette, c.p.vignette) << c.level;
        EXPECT_EQ(p.scanlines, c.p.scanlines) << c.level;
        EXPECT_EQ(p.mask, c.p.mask) << c.level;
    }
}

TEST(Crt, MeshBulgesAndDarkensTowardTheCorners) {
    std::vector<SDL_Vertex> v(3);
    std::vector<int> idx(7);
    SDL_FRect r{100, 50, 640, 480};
    crt_mesh(r, crt_params(2), 32, 24, v, idx);
    ASSERT_EQ(v.size(), 825u);
    ASSERT_EQ(idx.size(), 4608u);
    // Centre vertex (row 12, column 16): in the middle, full brightness.
    const SDL_Vertex& c = v[12 * 33 + 16];
    EXPECT_FLOAT_EQ(c.position.x, 420);
    EXPECT_FLOAT_EQ(c.position.y, 290);
    EXPECT_EQ(c.color.r, 255);
    EXPECT_FLOAT_EQ(c.tex_coord.x, 0.5f);
    // Top-left corner: r2 = 1, pulled in by 7 %, colour 1 - 0.45.
    const SDL_Vertex& tl = v[0];
    EXPECT_NEAR(tl.position.x, 420 - 320 * 0.93f, 1e-3);
    EXPECT_NEAR(tl.position.y, 290 - 240 * 0.93f, 1e-3);
    EXPECT_EQ(tl.color.r, std::lround(0.55 * 255));
    EXPECT_EQ(tl.tex_coord.x, 0);
    EXPECT_EQ(v[824].tex_coord.y, 1);
    // Every index names a vertex; the first cell's two triangles.
    for (int i : idx) ASSERT_LT(size_t(i), v.size());
    EXPECT_EQ((std::vector<int>(idx.begin(), idx.begin() + 6)), (std::vector<int>{0, 1, 33, 1, 34, 33}));
    // Level 0 is a flat, untinted grid.
    crt_mesh(r, crt_params(0), 32, 24, v, idx);
    EXPECT_FLOAT_EQ(v[0].position.x, 100);
    EXPECT_EQ(v[0].color.r, 255);
}

TEST(Crt, TargetSizeBands) {
    struct {
        float h;
        int k;
    } cases[] = {{100, 2}, {240, 2}, {480, 2}, {481, 3}, {720, 3}, {960, 4}, {1200, 5}, {1201, 6}, {4000, 6}};
    for (const auto& c : cases) EXPECT_EQ(crt_target_scale(c.h), c.k) << c.h;
}

TEST(Crt, PictureArea) {
    struct {
        int w, h;
        bool integer;
        SDL_FRect r;
    } cases[] = {
        {640, 480, true, {0, 0, 640, 480}},     {960, 720, false, {0, 0, 960, 720}},
        {1000, 720, false, {20, 0, 960, 720}},  {1000, 720, true, {20, 0, 960, 720}},
        {700, 700, true, {30, 110, 640, 480}},  {700, 700, false, {0, 87, 700, 525}},
        {200, 100, true, {-60, -70, 320, 240}}, {1280, 1024, true, {0, 32, 1280, 960}},
    };
    for (const auto& c : cases) {
        SDL_FRect r = picture_rect(c.w, c.h, c.integer);
        EXPECT_EQ(r.x, c.r.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.r.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.r.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.r.h) << c.w << "x" << c.h;
    }
}

TEST(Crt, ScanlineBarsCoverTheBottomOfEachLine) {
    std::vector<SDL_FRect> bars;
    scanline_bars({0, 0, 640, 480}, bars);
    ASSERT_EQ(bars.size(), 240u);
    EXPECT_EQ(bars[0].y, 1);  // line 0 is rows 0..1: its bottom row
    EXPECT_EQ(bars[0].h, 1);
    EXPECT_EQ(bars[239].y, 479);
    scanline_bars({10, 20, 1280, 960}, bars);  // four rows per line: one bar
    EXPECT_EQ(bars[0].y, 23);
    EXPECT_EQ(bars[0].h, 1);
    EXPECT_EQ(bars[0].x, 10);
    scanline_bars({0, 0, 1600, 1200}, bars);  // five rows per line: two
    EXPECT_EQ(bars[0].y, 3);
    EXPECT_EQ(bars[0].h, 2);
}
