// The CRT look: a curved picture with a dark vignette, scanlines and a
// red-green-blue aperture mask, drawn through one SDL renderer. Also the
// picture-area arithmetic shared with the plain path (the 320x240 logical
// presentation, letterboxed or by whole multiples).
#pragma once

#include <SDL.h>

#include <vector>

// Strengths from 0 to 1.
struct CrtParams {
    float curvature = 0;  // positions pulled toward the centre by 1 - curvature * r2
    float vignette = 0;   // colour 1 - vignette * r2^1.5
    float scanlines = 0;  // alpha of the black line gaps
    float mask = 0;       // aperture-mask strength
};

// Level 0 off, 1 subtle, 2 or more strong.
CrtParams crt_params(int level);

// The curved grid over `rect`: (cols+1) x (rows+1) vertices row-major, two
// triangles per cell. Both lists are cleared first (capacity kept).
void crt_mesh(const SDL_FRect& rect, const CrtParams& p, int cols, int rows, std::vector<SDL_Vertex>& verts,
              std::vector<int>& indices);

// Multiple k of 320x240 the CRT target is made with for a picture `h`
// window pixels tall: ceil(h / 240), within 2..6.
int crt_target_scale(float h);

// Where the 320x240 logical picture lands in an output of w x h pixels:
// letterboxed to the largest 4:3 rectangle, or by the largest whole
// multiple (at least 1) with `integer_scale`; centred.
SDL_FRect picture_rect(int w, int h, bool integer_scale);

// The bottom `t` pixel rows of each of the 240 source lines of `r`, with
// a = r.h / 240 and t = max(1, floor(0.4 a)).
void scanline_bars(const SDL_FRect& r, std::vector<SDL_FRect>& bars);

// The offscreen passes of the CRT look, with their cached textures and mesh.
class CrtRenderer {
  public:
    SDL_Texture* target = nullptr;    // ARGB8888 render target, linear scaling
    SDL_Texture* mask_tex = nullptr;  // the aperture mask, pre-tiled across one target row
    int target_w = 0, target_h = 0;
    float mask_level = -1;  // CrtParams.mask that mask_tex was built for
    std::vector<SDL_Vertex> verts;
    std::vector<int> indices;

    CrtRenderer() = default;
    ~CrtRenderer() { release(); }
    CrtRenderer(const CrtRenderer&) = delete;
    CrtRenderer& operator=(const CrtRenderer&) = delete;

    // Draws `frame_tex` with the CRT look into `rect` (output pixels) on the
    // current render target, with no logical size set. False when it could
    // not (nothing usable was drawn).
    bool draw(SDL_Renderer* r, SDL_Texture* frame_tex, const SDL_FRect& rect, const CrtParams& p,
              bool linear);
    // Destroys both textures (sizes and mask_level stay).
    void release();

  private:
    int mask_w_ = 0;  // width mask_tex was tiled to
};
