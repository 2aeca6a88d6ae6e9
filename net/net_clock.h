// The session's sense of time: milliseconds of a monotonic clock and a
// sleep. Tests hand in their own to run the time-outs without waiting.
#pragma once

#include <cstdint>

struct NetClock {
    uint64_t (*now_ms)() = nullptr;
    void (*sleep_ms)(uint32_t ms) = nullptr;
    // The steady clock and a real sleep.
    static NetClock system();
};
