// The CRT look and the picture-area arithmetic.
#include "frontend/crt.h"

#include <algorithm>
#include <cmath>

CrtParams crt_params(int level) {
    if (level <= 0) return {};
    if (level == 1) return {0.03f, 0.25f, 0.22f, 0.18f};
    return {0.07f, 0.45f, 0.40f, 0.35f};
}

void crt_mesh(const SDL_FRect& rect, const CrtParams& p, int cols, int rows, std::vector<SDL_Vertex>& verts,
              std::vector<int>& indices) {
    verts.clear();
    indices.clear();
    float cx = rect.x + rect.w * 0.5f;
    float cy = rect.y + rect.h * 0.5f;
    for (int i = 0; i <= rows; ++i) {
        for (int j = 0; j <= cols; ++j) {
            // 0.03125 is exactly 1/32, so both forms give the same u.
            float u = cols == 32 ? float(j) * 0.03125f : float(j) / float(cols);
            float v = float(i) / float(rows);
            float x = 2 * u - 1, y = 2 * v - 1;
            // 0 at the centre, 0.5 at the middle of an edge and 1 in the corners.
            float r2 = (x * x + y * y) * 0.5f;
            // Corners move in more than edge middles, which bows the outline: at curvature 0.07
            // the factors are 0.93 and 0.965.
            float s = 1 - p.curvature * r2;
            // At vignette 0.45 a corner gets 0.55, stored as 140, and the middle of an edge about
            // 0.84.
            float g = 1 - p.vignette * std::pow(r2, 1.5f);
            auto c = Uint8(std::lround(std::clamp(g, 0.0f, 1.0f) * 255));
            SDL_Vertex vx;
            vx.position = {cx + x * s * rect.w * 0.5f, cy + y * s * rect.h * 0.5f};
            vx.color = {c, c, c, 255};
            vx.tex_coord = {u, v};
            verts.push_back(vx);
        }
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            // A vertex row holds cols + 1 entries, so k + cols + 1 lies right below k. With 32
            // columns the first cell is 0, 1, 33 and 1, 34, 33.
            int k = i * (cols + 1) + j;
            indices.insert(indices.end(), {k, k + 1, k + cols + 1, k + 1, k + cols + 2, k + cols + 1});
        }
    }
}

int crt_target_scale(float h) {
    // Rounding up means the target is shrunk, not enlarged, on its way to the window until the
    // limit of 6 is reached: 1080 / 240 = 4.5 gives 5.
    int k = int(std::ceil(h / 240.0f));
    return std::clamp(k, 2, 6);
}

SDL_FRect picture_rect(int w, int h, bool integer_scale) {
    // Same rule as the renderer's logical size: fit the limiting side.
    float want = 320.0f / 240.0f;
    // A zero height would divide by zero, so it counts as 4:3.
    float real = h > 0 ? float(w) / float(h) : want;
    float scale;
    if (integer_scale) {
        // Integer division gives the whole multiple: 1920x1080 is limited by height, 1080 / 240 =
        // 4, so 1280x960 at (320, 60). Without it the scale is 4.5 and the picture 1440x1080 at
        // (240, 0).
        scale = want > real ? float(w / 320) : float(h / 240);
        // In an output smaller than 320x240 the picture keeps its size and its corner can go
        // negative, cropping it evenly.
        if (scale < 1) scale = 1;
    } else {
        scale = want > real ? float(w) / 320.0f : float(h) / 240.0f;
    }
    float pw = std::floor(320 * scale), ph = std::floor(240 * scale);
    return {std::floor((float(w) - pw) / 2), std::floor((float(h) - ph) / 2), pw, ph};
}

void scanline_bars(const SDL_FRect& r, std::vector<SDL_FRect>& bars) {
    bars.clear();
    float a = r.h / 240.0f;
    float t = std::max(1.0f, std::floor(0.4f * a));
    // Each bar ends where its source line ends: at height 960, a is 4 and t is 1, so the first bar
    // covers the row at r.y + 3.
    for (int c = 1; c <= 240; ++c) bars.push_back({r.x, std::floor(float(c) * a + r.y - t), r.w, t});
}

void CrtRenderer::release() {
    if (target) SDL_DestroyTexture(target);
    if (mask_tex) SDL_DestroyTexture(mask_tex);
    // Null pointers make a second release harmless and have the next draw build both textures
    // again.
    target = nullptr;
    mask_tex = nullptr;
}

bool CrtRenderer::draw(SDL_Renderer* r, SDL_Texture* frame_tex, const SDL_FRect& rect, const CrtParams& p,
                       bool linear) {
    int k = crt_target_scale(rect.h);
    int W = 320 * k, H = 240 * k;
    // Width alone decides, since both sides come from the same k.
    if (!target || target_w != W) {
        if (target) SDL_DestroyTexture(target);
        target_w = W;
        target_h = H;
        target = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, W, H);
        if (!target) return false;
        SDL_SetTextureScaleMode(target, SDL_ScaleModeLinear);
    }
    // The mask's three texels repeat across the row; SDL2 has no tiled
    // copy, so the texture holds one whole target row of them.
    if (!mask_tex || mask_level != p.mask || mask_w_ != W) {
        if (mask_tex) SDL_DestroyTexture(mask_tex);
        mask_tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, W, 1);
        if (!mask_tex) return false;
        // Each texel keeps one channel whole and dims the other two: mask 0.40 gives b = 153.
        auto b = Uint8(std::lround((1 - p.mask) * 255));
        const Uint8 texel[3][4] = {{255, b, b, 255}, {b, 255, b, 255}, {b, b, 255, 255}};
        std::vector<Uint8> row(size_t(W) * 4);
        for (int x = 0; x < W; ++x) std::copy(texel[x % 3], texel[x % 3] + 4, row.begin() + size_t(x) * 4);
        SDL_UpdateTexture(mask_tex, nullptr, row.data(), W * 4);
        SDL_SetTextureScaleMode(mask_tex, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(mask_tex, SDL_BLENDMODE_MOD);
        mask_level = p.mask;
        mask_w_ = W;
    }

    // The caller's target is put back before the mesh is drawn, as the mesh goes there and samples
    // `target`.
    SDL_Texture* old_target = SDL_GetRenderTarget(r);
    if (SDL_SetRenderTarget(r, target) != 0) return false;
    SDL_SetTextureScaleMode(frame_tex, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    SDL_RenderCopy(r, frame_tex, nullptr, nullptr);
    if (p.scanlines > 0) {
        // Gaps are whole target rows: k = 5 gives t = 2, so the first source line darkens rows 3
        // and 4.
        int t = std::max(1, int(std::lround(0.4f * float(k))));
        std::vector<SDL_Rect> bars;
        bars.reserve(240);
        for (int l = 1; l <= 240; ++l) bars.push_back({0, l * k - t, W, t});
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(r, 0, 0, 0, Uint8(std::lround(p.scanlines * 255)));
        SDL_RenderFillRects(r, bars.data(), int(bars.size()));
    }
    if (p.mask > 0) SDL_RenderCopy(r, mask_tex, nullptr, nullptr);
    SDL_SetRenderTarget(r, old_target);

    crt_mesh(rect, p, 32, 24, verts, indices);
    // The mesh carries the vignette; SDL2 has no colour scale, so the
    // brightening that makes up for scanlines and mask is a second,
    // additive pass of the same mesh at colour g * (gain - 1).
    SDL_SetTextureBlendMode(target, SDL_BLENDMODE_NONE);
    int rc =
        SDL_RenderGeometry(r, target, verts.data(), int(verts.size()), indices.data(), int(indices.size()));
    // Strong level: (0.45 + 0.40) / 2 = 0.425, so a centre vertex of 255 adds 108 in the second
    // pass.
    float extra = (p.scanlines + p.mask) * 0.5f;
    if (rc == 0 && extra > 0) {
        // The vertices can be overwritten in place because the mesh is rebuilt on each draw.
        for (SDL_Vertex& v : verts) {
            auto c = Uint8(std::lround(float(v.color.r) * extra));
            v.color = {c, c, c, 255};
        }
        SDL_SetTextureBlendMode(target, SDL_BLENDMODE_ADD);
        rc = SDL_RenderGeometry(r, target, verts.data(), int(verts.size()), indices.data(),
                                int(indices.size()));
        SDL_SetTextureBlendMode(target, SDL_BLENDMODE_NONE);
    }
    return rc == 0;
}
