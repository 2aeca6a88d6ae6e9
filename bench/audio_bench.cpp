// How fast the per-frame sound and input work runs: the resampler (31,250
// Hz in, 48 kHz out), the low-pass filter, the whole feed of one frame
// (rate control, filter, queue) and the player word from a keyboard state
// and a controller reading. Prints samples or calls per second and the
// share of one 16.95 ms frame each takes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frontend/audio_pump.h"
#include "frontend/audio_stream.h"
#include "frontend/input.h"
#include "frontend/lowpass.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

constexpr double kFrameS = 0.01695456;
volatile int g_sink;

void report(const char* what, double per_second, double per_frame_units) {
    std::printf("%-34s %12.0f /s   %7.4f %% of a frame\n", what, per_second,
                100.0 * per_frame_units / per_second / kFrameS);
}

}  // namespace

// The one argument is the seconds of board sound to work on (default 60);
// the frame and input loops scale with it.
int main(int argc, char** argv) {
    const long seconds = argc > 1 ? std::max(1L, std::atol(argv[1])) : 60;
    const size_t n = size_t(31250 * seconds);
    std::vector<int16_t> in(n);
    for (size_t i = 0; i < n; ++i) in[i] = int16_t(12000 * std::sin(double(i) * 0.1));

    {
        Resampler rs;
        rs.set_rates(31250, 48000);
        rs.set_ratio(1.013);
        std::vector<int16_t> out(480 * 2);
        auto t = Clock::now();
        rs.put(in.data(), n);
        while (rs.queued_bytes() > 0 && rs.counts().silent == 0) rs.read(out.data(), 480, 2);
        double s = seconds_since(t);
        g_sink = out[7];
        report("resampler (output frames, stereo)", double(rs.counts().produced) / s, 48000 * kFrameS);
    }
    {
        LowPass lp;
        lp.set_rate(31250);
        std::vector<int16_t> buf = in;
        auto t = Clock::now();
        lp.process(buf.data(), buf.size());
        double s = seconds_since(t);
        g_sink = buf[9];
        report("low-pass filter (samples)", double(n) / s, 31250 * kFrameS);
    }
    {
        AudioStream st(48000);
        double stream_rate = 0;
        LowPass lp;
        std::vector<int16_t> frame(530), out(820);
        const int frames = int(20000 * seconds / 60) + 1;
        const size_t blocks = std::min<size_t>(1000, n / 530);
        auto t = Clock::now();
        for (int f = 0; f < frames; ++f) {
            const size_t at = (size_t(f) % blocks) * 530;
            std::copy(in.begin() + at, in.begin() + at + 530, frame.begin());
            feed_stream(st, stream_rate, 31250, 0.06, &lp, frame.data(), frame.size());
            st.read(out.data(), 814, 1);
        }
        double s = seconds_since(t);
        report("one frame fed and played", frames / s, 1);
    }
    {
        Settings set;
        set.reset_bindings(0);
        std::vector<uint8_t> keys(SDL_NUM_SCANCODES, 0);
        keys[SDL_SCANCODE_Q] = 1;
        PadReading pad;
        pad.axes[SDL_CONTROLLER_AXIS_LEFTX] = -20000;
        const int calls = int(5000000 * seconds / 60);
        uint32_t acc = 0;
        auto t = Clock::now();
        for (int i = 0; i < calls; ++i) {
            keys[SDL_SCANCODE_W] = uint8_t(i & 1);
            acc ^= player_word(set.players[0], 12000, keys.data(), int(keys.size()), &pad);
        }
        double s = seconds_since(t);
        g_sink = int(acc);
        report("player word (calls)", calls / s, 2);
    }
    return 0;
}
