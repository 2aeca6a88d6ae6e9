// The frame deadline rule: one exact period per frame, lateness absorbed
// up to four periods, a restart beyond that.
#include "frontend/pacing.h"

#include <gtest/gtest.h>

namespace {
constexpr uint64_t P = 16954560;
constexpr uint64_t kLate = 4 * P;
}  // namespace

TEST(Pacing, DeadlineRule) {
    struct {
        uint64_t due, now;
        uint64_t next;
        bool wait;
    } cases[] = {
        {1000, 1000, 1000 + P, true},                               // on time: wait a full period
        {1000, 1000 + P - 1, 1000 + P, true},                       // 1 ns before the deadline
        {1000, 1000 + P, 1000 + P, false},                          // exactly due: no wait
        {1000, 1000 + P + kLate, 1000 + P, false},                  // four periods late: absorbed
        {1000, 1000 + P + kLate + 1, 1000 + P + kLate + 1, false},  // beyond: restart at now
    };
    for (const auto& c : cases) {
        bool wait = !c.wait;
        EXPECT_EQ(pace_step(c.due, c.now, P, kLate, &wait), c.next) << c.now - c.due;
        EXPECT_EQ(wait, c.wait) << c.now - c.due;
    }
}

TEST(Pacing, NoDriftOverAMinuteOfFrames) {
    // Each frame is ready 14 ms after the previous deadline, plus a
    // wake-up that overslept by up to 0.9 ms: the schedule still advances
    // by exactly one period per frame.
    uint64_t due = 5000;
    for (int i = 0; i < 3600; ++i) {
        bool wait;
        due = pace_step(due, due + 14000000 + uint64_t(i % 10) * 90000, P, kLate, &wait);
        ASSERT_TRUE(wait);
    }
    EXPECT_EQ(due, 5000 + 3600 * P);
}

TEST(Pacing, LateFramesCatchUpWithoutWaiting) {
    // One frame arrives three periods late; the next frames run without
    // waiting until the schedule is met again, and none is skipped.
    uint64_t due = 0, now = 3 * P + P;  // frame 1 handled at 4P
    bool wait;
    due = pace_step(due, now, P, kLate, &wait);
    EXPECT_FALSE(wait);
    int unwaited = 0;
    while (true) {
        now += P / 4;  // fast frames
        due = pace_step(due, now, P, kLate, &wait);
        if (wait) break;
        ++unwaited;
    }
    // Deadlines 2P..5P pass at 4.25P..5P; the frame at 5.25P waits for 6P.
    EXPECT_EQ(unwaited, 4);
    EXPECT_EQ(due % P, 0u);
}

TEST(Pacing, WaitsUntilAnAbsoluteDeadline) {
    uint64_t start = monotonic_ns();
    wait_until_ns(start + 2000000);
    EXPECT_GE(monotonic_ns(), start + 2000000);
    wait_until_ns(start);  // a deadline in the past returns
}
