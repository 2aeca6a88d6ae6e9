// The frame clock: monotonic nanoseconds, waits until an absolute
// deadline, and the deadline rule of the frame loop.
#pragma once

#include <cstdint>

// Nanoseconds of the monotonic clock.
uint64_t monotonic_ns();

// Sleeps until the monotonic clock reads `deadline_ns` (absolute, so an
// interrupted or late wake-up never shifts the next deadline).
void wait_until_ns(uint64_t deadline_ns);

// One pacing step: the deadline advances by exactly one period; when it
// is still ahead, `*wait` is set (sleep until the new deadline). A frame
// more than `late_reset` behind restarts the clock at `now` instead of
// racing to catch up; a smaller lag is absorbed by the next frames.
uint64_t pace_step(uint64_t due, uint64_t now, uint64_t period, uint64_t late_reset, bool* wait);
