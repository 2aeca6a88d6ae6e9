// Toasts timed by the test's own clock for one scope: it stands still
// unless the test moves it, so a toast read after drawing frames on a busy
// machine is still there. Starts with no toast shown; the SDL clock is put
// back at the end. Header-only.
#pragma once

#include <cstdint>

#include "frontend/ui.h"

namespace zv1test {

class ToastClock {
  public:
    ToastClock() {
        now_ = 0;
        ui::set_toast_clock(&now);
        ui::toast("");
    }
    ~ToastClock() {
        ui::toast("");
        ui::set_toast_clock(nullptr);
    }
    ToastClock(const ToastClock&) = delete;
    ToastClock& operator=(const ToastClock&) = delete;

    void advance(uint64_t ms) { now_ += ms; }

  private:
    static uint64_t now() { return now_; }
    static inline uint64_t now_ = 0;
};

}  // namespace zv1test
