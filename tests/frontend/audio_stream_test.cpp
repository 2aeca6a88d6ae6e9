// The playback stream: the resampler holds the requested speed over long
// runs, the rate control keeps the queue near its target without running
// dry, and an SDL audio device (dummy driver) drains it at the same speed.
#include "frontend/audio_stream.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>
#include <vector>

#include "frontend/audio_pump.h"
#include "frontend/lowpass.h"
#include "tests/common/env_guard.h"

namespace {

constexpr double kFrameRate = 1e9 / 16954560.0;  // video frames per second

std::vector<int16_t> tone(size_t n, double hz, double rate, size_t from = 0) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = int16_t(std::lround(12000 * std::sin(2 * std::numbers::pi * hz * double(from + i) / rate)));
    return v;
}

TEST(Resampler, HoldsTheRequestedSpeedOverALongRun) {
    // Ten minutes of sound at each speed: input samples read per output
    // frame must be in_rate x ratio / out_rate, with no drift.
    for (double ratio : {0.98, 0.99, 1.0, 1.013, 1.02}) {
        Resampler rs;
        rs.set_rates(31250, 48000);
        rs.set_ratio(ratio);
        std::vector<int16_t> in(31250, 100), out(512);
        for (int second = 0; second < 600; ++second) {
            rs.put(in.data(), in.size());
            while (rs.queued_bytes() > 4096) rs.read(out.data(), out.size(), 1);
        }
        const Resampler::Counts& c = rs.counts();
        EXPECT_EQ(c.silent, 0u);
        double expect = double(c.produced) * 31250 * ratio / 48000;
        EXPECT_NEAR(double(c.consumed), expect, 2.0) << "ratio " << ratio;
    }
}

TEST(Resampler, ToneKeepsItsShapeAndGain) {
    // 1 kHz at 31,250 Hz read out at 48 kHz: the output is the same tone at
    // the output rate, scaled by the gain and clipped at full scale.
    struct Case {
        float gain;
        double amp;  // expected amplitude
    } cases[] = {{1.0f, 12000}, {0.5f, 6000}, {3.0f, 32767}};
    for (const Case& k : cases) {
        Resampler rs;
        rs.set_rates(31250, 48000);
        rs.set_gain(k.gain);
        std::vector<int16_t> in = tone(31250, 1000, 31250);
        rs.put(in.data(), in.size());
        std::vector<int16_t> out(2 * 40000);
        rs.read(out.data(), 40000, 2);
        double worst = 0, peak = 0;
        for (size_t i = 100; i < 40000; ++i) {
            ASSERT_EQ(out[2 * i], out[2 * i + 1]);
            // The output runs one input sample behind (it starts from silence).
            double t = double(i) / 48000 - 1 / 31250.0;
            double want =
                std::clamp(k.gain * 12000 * std::sin(2 * std::numbers::pi * 1000 * t), -32768.0, 32767.0);
            worst = std::max(worst, std::abs(out[2 * i] - want));
            peak = std::max(peak, double(std::abs(out[2 * i])));
        }
        EXPECT_LT(worst, 0.06 * k.gain * 12000) << "gain " << k.gain;  // linear interpolation error
        EXPECT_NEAR(peak, k.amp, 0.02 * k.amp);
    }
}

TEST(Resampler, RunsDryIntoSilenceAndStartsAgain) {
    Resampler rs;
    rs.set_rates(48000, 48000);
    std::vector<int16_t> in(100, 5000), out(300, 1);
    rs.put(in.data(), in.size());
    EXPECT_EQ(rs.queued_bytes(), 200u);
    rs.read(out.data(), out.size(), 1);
    EXPECT_EQ(rs.queued_bytes(), 0u);
    EXPECT_EQ(rs.counts().consumed, 100u);
    EXPECT_GE(rs.counts().silent, 199u);
    EXPECT_EQ(out[299], 0);
    rs.put(in.data(), in.size());
    rs.read(out.data(), 50, 1);
    EXPECT_EQ(out[1], 5000);
    rs.clear();
    EXPECT_EQ(rs.queued_bytes(), 0u);
}

TEST(RateControl, FeedingAFrameSetsSpeedAndDropsAStall) {
    // latency 60 ms at 31,250 Hz: target 3,750 bytes of input.
    const size_t t = 1875;  // the target in samples
    struct Case {
        size_t queued;  // samples waiting before the frame
        double ratio;
        bool cleared;
    } cases[] = {
        {0, 0.99, false},     {t / 2, 0.995, false},      {t, 1.0, false},      {2 * t, 1.01, false},
        {3 * t, 1.02, false}, {3 * t + 500, 1.02, false}, {4 * t, 1.02, false}, {4 * t + 1, 0.99, true},
    };
    for (const Case& c : cases) {
        AudioStream s;
        std::vector<int16_t> backlog(c.queued, 7);
        s.put(backlog.data(), backlog.size());
        double stream_rate = 31250;
        std::vector<int16_t> frame(530, 9);
        feed_stream(s, stream_rate, 0, 0.06, nullptr, frame.data(), frame.size());
        EXPECT_NEAR(s.ratio(), c.ratio, 1e-5) << c.queued;
        EXPECT_EQ(s.queued(), 2 * ((c.cleared ? 0 : c.queued) + frame.size())) << c.queued;
        EXPECT_EQ(frame[0], 9);  // unfiltered samples are put as they are
    }
}

TEST(RateControl, FollowsTheBoardRateAndFiltersAtIt) {
    AudioStream s;
    double stream_rate = 31250;
    LowPass lp;
    std::vector<int16_t> frame(400, 10000);
    feed_stream(s, stream_rate, 24000.4, 0.06, &lp, frame.data(), frame.size());
    EXPECT_EQ(stream_rate, 24000.4);
    EXPECT_EQ(lp.rate, 24000.4);
    EXPECT_LT(frame[0], 10000);  // filtered in place: the step response rises
    feed_stream(s, stream_rate, -1, 0.06, &lp, frame.data(), frame.size());
    EXPECT_EQ(stream_rate, 31250);
    EXPECT_EQ(lp.rate, 31250);
}

// Ten minutes of the frame loop against a device whose clock runs off ours
// by `skew`: the stream still takes the board's 31,250 samples a second,
// its queue settles where the control law puts it, and it never runs dry
// (after the start) or grows into a dropped backlog.
TEST(RateControl, ClosedLoopNeitherDriftsNorRunsDry) {
    for (double skew : {0.985, 0.995, 1.0, 1.005}) {
        AudioStream s(48000);
        double stream_rate = 0, device_due = 0, board_due = 0;
        size_t board_made = 0;
        std::vector<int16_t> out(512);
        Resampler::Counts settled{};
        size_t most = 0;
        const int frames = int(kFrameRate * 600);  // ten minutes
        for (int f = 0; f < frames; ++f) {
            board_due += 31250 / kFrameRate;
            size_t n = size_t(board_due) - board_made;
            board_made += n;
            std::vector<int16_t> samples = tone(n, 440, 31250, board_made - n);
            feed_stream(s, stream_rate, 31250, 0.06, nullptr, samples.data(), n);
            most = std::max(most, s.queued());
            for (device_due += 48000 * skew / kFrameRate; device_due >= 512; device_due -= 512)
                s.read(out.data(), 512, 1);
            if (f == int(kFrameRate * 10)) settled = s.counts();
        }
        Resampler::Counts c = s.counts();
        EXPECT_EQ(c.silent, settled.silent) << "ran dry after settling, skew " << skew;
        EXPECT_LE(most, size_t(4 * 3750)) << "backlog dropped, skew " << skew;
        double ratio = 1 / skew;                                    // the speed that matches the device
        double settles_at = 3750 * (1 + 100 * (ratio - 1));         // bytes, from the control law
        EXPECT_NEAR(double(s.queued()), settles_at, 1600) << skew;  // within about a frame
    }
}

TEST(AudioDevice, DummyDriverDrainsAtTheRequestedSpeed) {
    test_files::EnvGuard env("SDL_AUDIODRIVER", "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    {
        AudioStream s;
        std::string err;
        ASSERT_TRUE(s.open(31250, &err)) << err;
        ASSERT_GT(s.device_rate(), 0);
        s.set_ratio(1.02);
        s.set_gain(0.5f);
        std::vector<int16_t> in = tone(31250 / 2, 440, 31250);
        s.put(in.data(), in.size());
        s.resume();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (s.queued() > in.size() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        s.close();
        Resampler::Counts c = s.counts();
        ASSERT_GT(c.consumed, 1000u);
        double expect = double(c.produced) * 31250 * 1.02 / s.device_rate();
        EXPECT_NEAR(double(c.consumed), expect, 2.0);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace
