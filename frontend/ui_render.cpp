// Dear ImGui's draw lists on SDL's software renderer. Its triangle filler
// pays for the whole bounding box of every triangle, which makes a window's
// background and the text cost several milliseconds a frame. What Dear ImGui
// draws is nearly all axis-aligned rectangles, glyphs and convex fills, so
// rectangles and fills become runs of rows blended straight into the
// window's pixels (or renderer fills where those pixels are not at hand),
// glyphs are blended from the atlas the same way (or copied), pictures are
// copied, and only what is left (gradients, textured triangles) goes
// through the triangle path, always in the draw lists' order.
#include "frontend/ui_render.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace ui {

namespace {

struct Frame {
    SDL_Renderer* r;
    const ImDrawList* list;
    const ImDrawCmd* cmd;
    const ImDrawVert* v;  // the command's vertices (VtxOffset applied)
    SDL_Texture* tex;
    ImVec2 white;  // the atlas's white pixel: solid primitives use it
    std::vector<int>* slow;
    std::vector<SDL_FRect>* spans;
    SDL_Surface* surface;  // the window's pixels when fills may go there directly; else null
    SDL_Rect clip;
};

bool same(const ImVec2& a, const ImVec2& b) {
    return a.x == b.x && a.y == b.y;
}

// The first pixel whose centre lies at or past the edge v: every shape,
// rectangle or triangle, covers the pixels whose centres it holds (left
// and top edges in), so neighbouring shapes meet without a gap or an
// overlap. The edge is first put on a 1/256 pixel grid, so that the float
// error of a computed edge (21.5001 for 21.5) does not add a column.
float pixel_edge(float v) {
    return std::ceil(std::round((v - 0.5f) * 256.0f) / 256.0f);
}

SDL_Color color_of(ImU32 c) {
    return SDL_Color{Uint8(c >> IM_COL32_R_SHIFT), Uint8(c >> IM_COL32_G_SHIFT), Uint8(c >> IM_COL32_B_SHIFT),
                     Uint8(c >> IM_COL32_A_SHIFT)};
}

void flush_slow(Frame& f) {
    if (f.slow->empty()) return;
    const ImDrawVert* v = f.v;
    const int count = int(f.list->VtxBuffer.Size - int(f.cmd->VtxOffset));
    SDL_RenderGeometryRaw(f.r, f.tex, reinterpret_cast<const float*>(&v->pos), int(sizeof(ImDrawVert)),
                          reinterpret_cast<const SDL_Color*>(&v->col), int(sizeof(ImDrawVert)),
                          reinterpret_cast<const float*>(&v->uv), int(sizeof(ImDrawVert)), count,
                          f.slow->data(), int(f.slow->size()), int(sizeof(int)));
    f.slow->clear();
}

// Blends `rects` of one colour straight into the window's 32-bit pixels, as
// the renderer's fill would (rectangles cut to whole pixels the same way),
// in a loop the compiler can widen.
void blend_direct(const Frame& f, SDL_Color c, const SDL_FRect* rects, int n) {
    SDL_Surface* s = f.surface;
    const uint32_t a = c.a, keep = 255 - c.a;
    const uint32_t rb = ((uint32_t(c.r) << 16) | c.b) * a, g = uint32_t(c.g) * a;
    for (int i = 0; i < n; ++i) {
        SDL_Rect r{int(rects[i].x), int(rects[i].y), std::max(int(rects[i].w), 1),
                   std::max(int(rects[i].h), 1)};
        SDL_Rect in;
        if (!SDL_IntersectRect(&r, &f.clip, &in)) continue;
        for (int y = in.y; y < in.y + in.h; ++y) {
            uint32_t* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch));
            for (int x = in.x; x < in.x + in.w; ++x) {
                const uint32_t d = row[x];
                const uint32_t drb = ((d & 0xFF00FFu) * keep + rb + 0x800080u) >> 8;
                const uint32_t dg = ((d & 0xFF00u) * keep + (g << 8) + 0x8000u) >> 8;
                row[x] = 0xFF000000u | (drb & 0xFF00FFu) | (dg & 0xFF00u);
            }
        }
    }
}

void fill(Frame& f, ImU32 col, const SDL_FRect* rects, int n) {
    SDL_Color c = color_of(col);
    if (f.surface) {
        SDL_RenderFlush(f.r);  // what was queued before lands first
        blend_direct(f, c, rects, n);
        return;
    }
    SDL_SetRenderDrawBlendMode(f.r, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(f.r, c.r, c.g, c.b, c.a);
    SDL_RenderFillRectsF(f.r, rects, n);
}

// A glyph of the font atlas copied unscaled: blended straight into the
// window's pixels by its coverage (the atlas is white with coverage in
// alpha), placed as the renderer's copy would place it. False when it is
// not such a copy.
bool glyph_direct(const Frame& f, SDL_Color c, const SDL_Rect& src, const SDL_FRect& dst) {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!f.surface || f.tex != static_cast<SDL_Texture*>(atlas->TexID) || !atlas->TexPixelsRGBA32)
        return false;
    const SDL_Rect at{int(dst.x), int(dst.y), int(dst.w), int(dst.h)};
    if (at.w != src.w || at.h != src.h) return false;
    SDL_Rect in;
    if (!SDL_IntersectRect(&at, &f.clip, &in)) return true;
    SDL_RenderFlush(f.r);
    SDL_Surface* s = f.surface;
    const uint32_t rb = (uint32_t(c.r) << 16) | c.b, g = c.g;
    for (int y = in.y; y < in.y + in.h; ++y) {
        uint32_t* row =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch));
        const unsigned int* texel = atlas->TexPixelsRGBA32 +
                                    size_t(src.y + y - at.y) * size_t(atlas->TexWidth) +
                                    size_t(src.x + in.x - at.x);
        for (int x = in.x; x < in.x + in.w; ++x, ++texel) {
            const uint32_t a = ((*texel >> IM_COL32_A_SHIFT) & 0xFFu) * c.a / 255;
            if (a == 0) continue;
            const uint32_t keep = 255 - a, d = row[x];
            const uint32_t drb = ((d & 0xFF00FFu) * keep + rb * a + 0x800080u) >> 8;
            const uint32_t dg = ((d & 0xFF00u) * keep + ((g * a) << 8) + 0x8000u) >> 8;
            row[x] = 0xFF000000u | (drb & 0xFF00FFu) | (dg & 0xFF00u);
        }
    }
    return true;
}

// An axis-aligned quad as Dear ImGui writes rectangles: corners a (top
// left), b, c (bottom right), d, one colour. Drawn as a fill (solid) or a
// copy from the texture (glyphs, pictures); false when it is neither.
bool quad(Frame& f, const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, const ImDrawVert& d) {
    if (a.col != b.col || a.col != c.col || a.col != d.col) return false;
    if (a.pos.y != b.pos.y || b.pos.x != c.pos.x || c.pos.y != d.pos.y || d.pos.x != a.pos.x) return false;
    if (same(a.uv, f.white) && same(b.uv, f.white) && same(c.uv, f.white) && same(d.uv, f.white)) {
        // Solid: any corner order (lines come as quads drawn either way).
        if (a.pos.x == c.pos.x || a.pos.y == c.pos.y) return false;
        const float x0 = pixel_edge(std::min(a.pos.x, c.pos.x)), y0 = pixel_edge(std::min(a.pos.y, c.pos.y));
        const float x1 = pixel_edge(std::max(a.pos.x, c.pos.x)), y1 = pixel_edge(std::max(a.pos.y, c.pos.y));
        flush_slow(f);
        if (x1 > x0 && y1 > y0) {  // else it holds no pixel centre
            const SDL_FRect dst{x0, y0, x1 - x0, y1 - y0};
            fill(f, a.col, &dst, 1);
        }
        return true;
    }
    if (c.pos.x <= a.pos.x || c.pos.y <= a.pos.y) return false;
    SDL_FRect dst{a.pos.x, a.pos.y, c.pos.x - a.pos.x, c.pos.y - a.pos.y};
    if (!f.tex || a.uv.y != b.uv.y || b.uv.x != c.uv.x || c.uv.y != d.uv.y || d.uv.x != a.uv.x) return false;
    if (c.uv.x <= a.uv.x || c.uv.y <= a.uv.y) return false;
    int tw = 0, th = 0;
    SDL_QueryTexture(f.tex, nullptr, nullptr, &tw, &th);
    SDL_Rect src{int(std::lround(a.uv.x * float(tw))), int(std::lround(a.uv.y * float(th))), 0, 0};
    src.w = int(std::lround(c.uv.x * float(tw))) - src.x;
    src.h = int(std::lround(c.uv.y * float(th))) - src.y;
    if (src.w <= 0 || src.h <= 0) return false;
    flush_slow(f);
    SDL_Color col = color_of(a.col);
    if (glyph_direct(f, col, src, dst)) return true;
    SDL_SetTextureColorMod(f.tex, col.r, col.g, col.b);
    SDL_SetTextureAlphaMod(f.tex, col.a);
    SDL_SetTextureBlendMode(f.tex, SDL_BLENDMODE_BLEND);
    SDL_RenderCopyF(f.r, f.tex, &src, &dst);
    SDL_SetTextureColorMod(f.tex, 255, 255, 255);
    SDL_SetTextureAlphaMod(f.tex, 255);
    return true;
}

// x where the edge p-q crosses the row at height y, endpoints ordered so
// that two triangles sharing the edge compute the same value.
float cross_x(ImVec2 p, ImVec2 q, float y) {
    if (p.y > q.y || (p.y == q.y && p.x > q.x)) std::swap(p, q);
    return p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y);
}

// Row spans of one triangle (pixel centres inside, left and top edges in),
// widened into `rows` (first pixel, end pixel) from row `top` down.
void triangle_rows(ImVec2 p0, ImVec2 p1, ImVec2 p2, int top, std::vector<std::pair<float, float>>& rows) {
    if (p1.y < p0.y) std::swap(p0, p1);
    if (p2.y < p0.y) std::swap(p0, p2);
    if (p2.y < p1.y) std::swap(p1, p2);
    const int y0 = int(pixel_edge(p0.y)), y1 = int(pixel_edge(p2.y));
    for (int y = y0; y < y1; ++y) {
        const float yc = float(y) + 0.5f;
        float xa = cross_x(p0, p2, yc);
        float xb = yc < p1.y ? cross_x(p0, p1, yc) : cross_x(p1, p2, yc);
        if (xb < xa) std::swap(xa, xb);
        const float x0 = pixel_edge(xa), x1 = pixel_edge(xb);
        if (x1 <= x0) continue;
        auto& row = rows[size_t(y - top)];
        row.first = std::min(row.first, x0);
        row.second = std::max(row.second, x1);
    }
}

// A fan of solid triangles of one colour around one vertex, as Dear ImGui
// fills convex shapes (rounded rectangles, circles, arrows): the shape's
// rows, with equal neighbouring rows joined into one rectangle. The
// triangles are idx[from..to), three indices each.
void solid_fan(Frame& f, const ImDrawIdx* idx, int from, int to, ImU32 col) {
    float top = 1e30f, bottom = -1e30f;
    for (int i = from; i < to; ++i) {
        top = std::min(top, f.v[idx[i]].pos.y);
        bottom = std::max(bottom, f.v[idx[i]].pos.y);
    }
    const int y0 = int(pixel_edge(top)), y1 = int(pixel_edge(bottom));
    if (y1 <= y0) return;
    static std::vector<std::pair<float, float>> rows;
    rows.assign(size_t(y1 - y0), {1e30f, -1e30f});
    for (int i = from; i < to; i += 3)
        triangle_rows(f.v[idx[i]].pos, f.v[idx[i + 1]].pos, f.v[idx[i + 2]].pos, y0, rows);
    f.spans->clear();
    for (int y = y0; y < y1; ++y) {
        const auto& row = rows[size_t(y - y0)];
        if (row.second <= row.first) continue;
        SDL_FRect* last = f.spans->empty() ? nullptr : &f.spans->back();
        if (last && last->x == row.first && last->w == row.second - row.first &&
            last->y + last->h == float(y))
            last->h += 1;
        else
            f.spans->push_back(SDL_FRect{row.first, float(y), row.second - row.first, 1});
    }
    if (!f.spans->empty()) fill(f, col, f.spans->data(), int(f.spans->size()));
}

bool solid(const Frame& f, const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c) {
    return a.col == b.col && a.col == c.col && same(a.uv, f.white) && same(b.uv, f.white) &&
           same(c.uv, f.white);
}

void command(Frame& f) {
    const ImDrawIdx* idx = f.list->IdxBuffer.Data + f.cmd->IdxOffset;
    const int n = int(f.cmd->ElemCount);
    const ImDrawVert* v = f.v;
    for (int i = 0; i + 2 < n;) {
        if (i + 5 < n && idx[i + 3] == idx[i] && idx[i + 4] == idx[i + 2] &&
            quad(f, v[idx[i]], v[idx[i + 1]], v[idx[i + 2]], v[idx[i + 5]])) {
            i += 6;
            continue;
        }
        const ImDrawVert &a = v[idx[i]], &b = v[idx[i + 1]], &c = v[idx[i + 2]];
        if (solid(f, a, b, c)) {
            int end = i + 3;
            while (end + 2 < n && idx[end] == idx[i] && v[idx[end]].col == a.col &&
                   solid(f, v[idx[end]], v[idx[end + 1]], v[idx[end + 2]]))
                end += 3;
            flush_slow(f);
            solid_fan(f, idx, i, end, a.col);
            i = end;
            continue;
        }
        for (int k = 0; k < 3; ++k) f.slow->push_back(int(idx[i + k]));
        i += 3;
    }
    flush_slow(f);
}

}  // namespace

bool software_renderer(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(r, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

void render_software(SDL_Renderer* r, ImDrawData* data) {
    if (!data || data->DisplaySize.x <= 0 || data->DisplaySize.y <= 0) return;
    static std::vector<int> slow;
    static std::vector<SDL_FRect> spans;
    SDL_Rect old_clip;
    const bool clipped = SDL_RenderIsClipEnabled(r) == SDL_TRUE;
    SDL_RenderGetClipRect(r, &old_clip);
    SDL_BlendMode old_blend;
    SDL_GetRenderDrawBlendMode(r, &old_blend);
    const ImVec2 off = data->DisplayPos;
    Frame f{r,     nullptr, nullptr, nullptr, nullptr, ImGui::GetIO().Fonts->TexUvWhitePixel,
            &slow, &spans,  nullptr, {}};
    // Drawing on the window itself, in window pixels, with 32-bit pixels:
    // fills may go straight to them.
    SDL_Window* window = SDL_RenderGetWindow(r);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    float sx = 0, sy = 0;
    SDL_RenderGetScale(r, &sx, &sy);
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(r, &lw, &lh);
    SDL_Rect view{};
    SDL_RenderGetViewport(r, &view);
    if (surface && !SDL_GetRenderTarget(r) && sx == 1 && sy == 1 && lw == 0 && view.x == 0 && view.y == 0 &&
        surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000u &&
        surface->format->Gmask == 0xFF00u && surface->format->Bmask == 0xFFu && !SDL_MUSTLOCK(surface))
        f.surface = surface;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        f.list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : f.list->CmdBuffer) {
            if (cmd.UserCallback) {
                if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(f.list, &cmd);
                continue;
            }
            const float x0 = std::max(cmd.ClipRect.x - off.x, 0.0f),
                        y0 = std::max(cmd.ClipRect.y - off.y, 0.0f);
            const float x1 = std::min(cmd.ClipRect.z - off.x, data->DisplaySize.x);
            const float y1 = std::min(cmd.ClipRect.w - off.y, data->DisplaySize.y);
            if (x1 <= x0 || y1 <= y0) continue;
            SDL_Rect clip{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
            SDL_RenderSetClipRect(r, &clip);
            if (f.surface) {
                const SDL_Rect whole{0, 0, f.surface->w, f.surface->h};
                if (!SDL_IntersectRect(&clip, &whole, &f.clip)) f.clip = SDL_Rect{0, 0, 0, 0};
            }
            f.cmd = &cmd;
            f.v = f.list->VtxBuffer.Data + cmd.VtxOffset;
            f.tex = static_cast<SDL_Texture*>(cmd.GetTexID());
            command(f);
        }
    }
    SDL_RenderSetClipRect(r, clipped ? &old_clip : nullptr);
    SDL_SetRenderDrawBlendMode(r, old_blend);
}

}  // namespace ui
