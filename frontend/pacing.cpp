// The frame clock on CLOCK_MONOTONIC.
#include "frontend/pacing.h"

#include <cerrno>
#include <ctime>

uint64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

void wait_until_ns(uint64_t deadline_ns) {
    timespec ts;
    ts.tv_sec = time_t(deadline_ns / 1000000000u);
    ts.tv_nsec = long(deadline_ns % 1000000000u);
    // clock_nanosleep returns the error number itself and leaves errno alone.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

uint64_t pace_step(uint64_t due, uint64_t now, uint64_t period, uint64_t late_reset, bool* wait) {
    *wait = false;
    due += period;
    // Past this test now >= due, so the unsigned subtraction cannot wrap. With period 10 and
    // late_reset 30, due 100 becomes 110: now 130 keeps 110, now 150 returns 150.
    if (due > now) {
        *wait = true;
    } else if (now - due > late_reset) {
        due = now;
    }
    return due;
}
