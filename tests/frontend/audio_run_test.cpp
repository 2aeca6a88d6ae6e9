// zv1 on the test cartridge writing a WAV file: the header, and the pitch
// of the sawtooth that the cartridge's sound program plays for each pitch
// command (which depends on the player-1 word the cartridge read), measured
// by a Python script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

#include "tests/cartridge/cart_sound.h"
#include "tests/frontend/zv1_child.h"

using namespace zv1test;

namespace {

constexpr double kFrameSeconds = 0.01695456;

std::vector<double> python_lines(const std::string& cmd) {
    std::vector<double> v;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return v;
    double x;
    while (std::fscanf(p, "%lf", &x) == 1) v.push_back(x);
    pclose(p);
    return v;
}

uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

TEST(AudioRun, WavHeaderAndTonePitch) {
    Scratch s;
    fs::path ini = s.cart_ini();
    const uint32_t p1 = 0xFFFFFFF0;  // four buttons held: the pitch commands change with them
    std::ofstream(s.dir / "s.txt") << "0 100000 fffffff0 ffffffff\n";
    RunResult r = s.run({"--config", ini.string(), "--headless", "--frames", "200", "--wav", "a.wav",
                         "--input-script", "s.txt"});
    ASSERT_EQ(r.code, 0) << r.out;
    std::string b = read_text(s.dir / "a.wav");
    ASSERT_GT(b.size(), 44u + 2 * 31250);
    const uint32_t data = uint32_t(b.size() - 44);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(b, 4), data + 36);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le32(b, 20), 0x00010001u);  // PCM, one channel
    const uint32_t rate = le32(b, 24);
    EXPECT_EQ(rate, 31250u);  // the cartridge's sound program keeps the board's default rate
    EXPECT_EQ(le32(b, 28), 2 * rate);
    EXPECT_EQ(le32(b, 32), 0x00100002u);  // 2 bytes per frame, 16 bits
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(le32(b, 40), data);
    EXPECT_NEAR(double(data / 2), 200 * kFrameSeconds * rate, 2 * 531.0);  // every frame's sound

    // Frames 64k..64k+63 play the tone of the k-th pitch command: measure the
    // middle half of each.
    std::string cmd = std::string("python3 ") + ZV_WAV_PITCH_PY + " " + quote((s.dir / "a.wav").string());
    std::vector<double> want;
    for (uint32_t k = 1; k <= 2; ++k) {
        auto at = [&](uint32_t frame) { return std::to_string(uint64_t(frame * kFrameSeconds * rate)); };
        cmd.append(" ").append(at(64 * k + 16)).append(":").append(at(64 * k + 48));
        want.push_back(rate * double(cart_sound_step(cart_pitch_cmd(64 * k, p1))) / 65536.0);
    }
    std::vector<double> got = python_lines(cmd);
    ASSERT_EQ(got.size(), 2 + want.size()) << cmd;
    EXPECT_EQ(got[0], rate);
    EXPECT_EQ(got[1], data / 2);
    for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[2 + k], want[k], 0.002 * want[k]) << "command " << k + 1;
    EXPECT_NE(want[0], rate * double(cart_sound_step(cart_pitch_cmd(64, 0xFFFFFFFF))) / 65536.0);
}

// A WAV file that cannot be created or written is told once, with the
// system's reason; the run goes on and fails at its end. The file stops at
// its first failed write, its header counting the samples it holds.
TEST(AudioRun, UnwritableWavIsReported) {
    Scratch s;
    fs::path ini = s.cart_ini();
    RunResult r =
        s.run({"--config", ini.string(), "--headless", "--frames", "3", "--wav", "no/such/dir/a.wav"},
              {"ZV_LANG=es"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("[audio] no se pudo crear no/such/dir/a.wav: no existe el archivo o la carpeta\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Error: no se pudo crear no/such/dir/a.wav: "), std::string::npos) << r.out;
    // Past a file-size limit (as on a full disk): 1 or 2 KiB, by the shell's count.
    r = s.run({"--config", ini.string(), "--headless", "--frames", "30", "--wav", "full.wav"}, {"ZV_LANG=es"},
              "ulimit -f 2; ");
    EXPECT_EQ(r.code, 1) << r.out;
    const std::string line = "[audio] error al escribir full.wav: archivo demasiado grande\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[audio] error al escribir"), r.out.rfind("[audio] error al escribir"))
        << "told once";
    EXPECT_NE(r.out.find("Error: error al escribir full.wav: archivo demasiado grande\n"), std::string::npos)
        << r.out;
    const std::string b = read_text(s.dir / "full.wav");
    ASSERT_GT(b.size(), 44u);
    EXPECT_LE(b.size(), 2048u);
    EXPECT_EQ(b.size() % 2, 0u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(b, 4), uint32_t(b.size()) - 8);
    EXPECT_EQ(le32(b, 40), uint32_t(b.size()) - 44);
}

// A run killed without warning (SIGKILL) leaves a WAV file that audio tools
// read: its header was written first and brought up to date at least once
// a second of sound, never counting more than the file holds.
TEST(AudioRun, WavOfAKilledRunIsReadable) {
    Scratch s;
    fs::path ini = s.cart_ini();
    // The state written at frame 150 (2.5 s of sound) says the run got there.
    Zv1Child child(s.dir, {"--config", ini.string(), "--headless", "--frames", "100000000", "--wav", "k.wav",
                           "--save-at", "150", "mark.state"});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for([&] { return fs::exists(s.dir / "mark.state"); }, 240))
        << read_text(s.dir / "zv1.out");
    child.signal(SIGKILL);
    EXPECT_EQ(child.wait_exit(60), -1);
    const fs::path wav = s.dir / "k.wav";
    const std::string b = read_text(wav);
    ASSERT_GE(b.size(), 44u);
    const uint32_t counted = le32(b, 40) / 2, held = uint32_t(b.size() - 44) / 2;
    EXPECT_EQ(le32(b, 4), 2 * counted + 36);
    EXPECT_LE(counted, held);
    EXPECT_GE(counted, 31250u);                    // a second and more of sound reached the header
    EXPECT_LE(held - counted, 31250u + 2 * 531u);  // it lags by a second at most, and a frame or two
    const std::string cmd =
        "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
        "print(w.getframerate(), w.getnframes(), len(w.readframes(w.getnframes())))\" " +
        quote(wav.string());
    const std::vector<double> got = python_lines(cmd);
    ASSERT_EQ(got.size(), 3u) << cmd;
    EXPECT_EQ(got[0], 31250);
    EXPECT_EQ(got[1], counted);
    EXPECT_EQ(got[2], 2.0 * counted);
}

// The longest stretch of sawtooth cycles whose length is near `period`
// (a cycle's end is found to a sample or so, and the rate control may
// stretch the period by 2 %): {cycles, samples they span}.
std::pair<size_t, size_t> longest_stretch(const std::vector<size_t>& wraps, double period) {
    std::pair<size_t, size_t> best{0, 0};
    size_t from = 0;
    for (size_t i = 1; i <= wraps.size(); ++i) {
        bool fits =
            i < wraps.size() && std::abs(double(wraps[i] - wraps[i - 1]) - period) <= 2.5 + 0.025 * period;
        if (!fits) {
            if (i - 1 - from > best.first) best = {i - 1 - from, wraps[i - 1] - wraps[from]};
            from = i;
        }
    }
    return best;
}

// A paced run with a window (SDL's dummy video driver) playing through the
// stream into SDL's disk audio driver: the device's output carries each
// pitch command's tone at the device's rate (within the 2 % the rate
// control may nudge it), at the volume of the settings.
TEST(AudioRun, DeviceOutputCarriesTheTone) {
    Scratch s;
    fs::path ini = s.cart_ini("[audio]\nvolume = 50\n");
    RunResult r = s.run({"--config", ini.string(), "--frames", "200"},
                        {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=out.raw"});
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_EQ(r.out.find("[audio] no se pudo abrir"), std::string::npos) << r.out;
    std::string raw = read_text(s.dir / "out.raw");
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    ASSERT_GT(out.size(), 48000u * 2);  // about 3.4 seconds at 48 kHz

    int peak = 0;
    for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
    // A cycle ends where the signal falls by most of its range over two
    // samples (the resampler may put one sample halfway down).
    std::vector<size_t> wraps;
    for (size_t i = 2; i < out.size(); ++i) {
        if (int(out[i]) - int(out[i - 2]) < -peak * 6 / 5) {
            wraps.push_back(i);
            i += 2;
        }
    }
    EXPECT_NEAR(peak, 16384, 400);  // a full-scale sawtooth at half volume
    for (uint32_t k = 1; k <= 2; ++k) {
        double f = 31250.0 * double(cart_sound_step(cart_pitch_cmd(64 * k, 0xFFFFFFFF))) / 65536.0;
        auto [cycles, span] = longest_stretch(wraps, 48000 / f);
        // Fifty cycles heard without a break prove the tone (a loaded
        // machine may let the real-time device run dry now and then).
        ASSERT_GE(cycles, 50u) << "tone " << f;
        EXPECT_NEAR(double(cycles) * 48000 / double(span), f, 0.025 * f) << "tone " << f;
    }
}

}  // namespace
