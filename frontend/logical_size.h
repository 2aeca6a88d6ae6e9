// The renderer's logical size (the game's 320x240, letterboxed or by whole
// multiples), switched off while drawing in window pixels and put back
// afterwards exactly as it was.
#pragma once

#include <SDL.h>

struct LogicalSize {
    int w = 0, h = 0;
    SDL_bool integer = SDL_FALSE;
};

// Saves the logical size of `r` and switches it off.
inline LogicalSize logical_size_off(SDL_Renderer* r) {
    LogicalSize s;
    SDL_RenderGetLogicalSize(r, &s.w, &s.h);
    s.integer = SDL_RenderGetIntegerScale(r);
    SDL_RenderSetLogicalSize(r, 0, 0);
    return s;
}

inline void logical_size_restore(SDL_Renderer* r, const LogicalSize& s) {
    if (s.w > 0 && s.h > 0) SDL_RenderSetLogicalSize(r, s.w, s.h);
    SDL_RenderSetIntegerScale(r, s.integer);
}

// The same for one scope.
class RawPixels {
  public:
    explicit RawPixels(SDL_Renderer* r) : r_(r), saved_(logical_size_off(r)) {}
    ~RawPixels() { logical_size_restore(r_, saved_); }
    RawPixels(const RawPixels&) = delete;
    RawPixels& operator=(const RawPixels&) = delete;

  private:
    SDL_Renderer* r_;
    LogicalSize saved_;
};
