// zv1 on the test cartridge resumed from a saved state: whatever a board
// saves, that same board loads, and the run goes on byte for byte as the
// run that never stopped, with and without the sound ROMs, from a state
// file or from a slot (F9), under an input script or a replay; the WAV of a
// resumed run holds only its own frames.
#include <gtest/gtest.h>

#include "frontend/host.h"
#include "frontend/ini.h"
#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

// Player words that change often, over overlapping ranges.
constexpr const char* kScript =
    "1 70 fffffffe ffffffff\n"
    "50 130 fffffff0 fffffffd\n"
    "131 200 fffff00f ffffff0f\n"
    "180 260 fffffbff fffffffe\n"
    "261 400 ffffffaa ffffff55\n";
constexpr int kEnd = 300;

// game.ini of the cartridge, with its sound ROMs or with a sound folder
// that does not exist (the board then runs without sound).
fs::path board_ini(const Scratch& s, bool sound) {
    fs::path ini = s.cart_ini();
    if (sound) return ini;
    std::string text = read_text(ini);
    const std::string from = "samples = " + (fs::path(ZV_CART_DIR) / "sound").string();
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, from.size(), "samples = nosound");
    std::ofstream(ini, std::ios::binary) << text;
    return ini;
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// State file: saved at frame K and loaded, with the same script or with
// the straight run's recording, the run reaches the straight run's state.
TEST(LoadedRun, StateFileGoesOnAsTheStraightRun) {
    for (bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "with sound ROMs" : "without sound ROMs");
        Scratch s(sound ? "_sound" : "_nosound");
        test_files::write_file(s.dir / "s.txt", kScript);
        const std::vector<std::string> base = {"--config", board_ini(s, sound).string(), "--headless"};
        const std::string end = std::to_string(kEnd);
        RunResult r = s.run(with(base, {"--frames", end, "--input-script", "s.txt", "--record",
                                        "straight.rec", "--save-at", end, "straight.st"}));
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out.find("[dcs] falta la ROM") == std::string::npos, sound) << r.out;
        const std::string straight = read_text(s.dir / "straight.st");
        ASSERT_EQ(straight.size(), Machine::kStateFileBytes);
        for (int k : {20, 64, 128}) {
            SCOPED_TRACE("saved at frame " + std::to_string(k));
            const std::string at = std::to_string(k), st = "s" + at + ".st";
            r = s.run(with(base, {"--frames", at, "--input-script", "s.txt", "--save-at", at, st}));
            ASSERT_EQ(r.code, 0) << r.out;
            struct {
                const char* what;
                std::vector<std::string> inputs;
            } loads[] = {{"script", {"--input-script", "s.txt"}}, {"replay", {"--replay", "straight.rec"}}};
            for (const auto& l : loads) {
                SCOPED_TRACE(l.what);
                r = s.run(with(with(base, {"--load", st, "--frames", end, "--save-at", end, "loaded.st"}),
                               l.inputs));
                ASSERT_EQ(r.code, 0) << r.out;
                EXPECT_TRUE(read_text(s.dir / "loaded.st") == straight);
            }
        }
    }
}

// A host that saves a slot at frame K, keeps the state of the last frame,
// then loads the slot with F9 as a player does and plays to the last frame
// again.
class F9Host : public Host {
  public:
    int k = 0;
    int passes = 0;
    std::vector<std::string> states;  // the last frame's state file, per pass
    fs::path dir;

    FrameAction on_vblank(const uint16_t* frame, InputFrame& in) override {
        const uint64_t before = machine.frame;
        FrameAction action = Host::on_vblank(frame, in);
        const uint64_t F = machine.frame;
        if (F < before) return action;  // the slot was loaded in there
        if (passes == 0 && F == uint64_t(k)) save_slot(slot);
        if (F == uint64_t(kEnd)) {
            std::string path = (dir / ("end" + std::to_string(passes) + ".st")).string();
            EXPECT_TRUE(machine.save_state(path));
            states.push_back(read_text(path));
            if (++passes == 2) return FrameAction::Quit;
            SDL_Event e{};
            e.type = SDL_KEYDOWN;
            e.key.state = SDL_PRESSED;
            e.key.keysym.scancode = SDL_SCANCODE_F9;
            EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        }
        return action;
    }
};

TEST(LoadedRun, SlotLoadedWithF9GoesOnAsTheStraightRun) {
    Scratch s;
    test_files::write_file(s.dir / "s.txt", kScript);
    // The straight run's recording, for the replays.
    RunResult r = s.run({"--config", board_ini(s, true).string(), "--headless", "--frames",
                         std::to_string(kEnd), "--input-script", "s.txt", "--record", "straight.rec"});
    ASSERT_EQ(r.code, 0) << r.out;
    struct Case {
        bool sound;
        bool replay;
        int k;
    } cases[] = {{true, false, 64}, {false, false, 128}, {true, true, 128}, {false, true, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sound ? "sound" : "no sound") + (c.replay ? ", replay" : ", script") +
                     ", slot at " + std::to_string(c.k));
        Ini ini;
        ASSERT_TRUE(ini.load(board_ini(s, c.sound).string()));
        F9Host host;
        host.dir = s.dir;
        host.k = c.k;
        host.slot = 2;
        Options opts;
        opts.headless = true;
        opts.frames = 2 * kEnd;  // a bound in case the script goes wrong
        (c.replay ? opts.replay : opts.input_script) =
            (s.dir / (c.replay ? "straight.rec" : "s.txt")).string();
        std::string err;
        ASSERT_TRUE(host.init(ini, opts, &err, nullptr, nullptr)) << err;
        ASSERT_EQ(host.machine.dcs.has_roms(), c.sound);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        host.machine.run();
        host.shutdown();
        ASSERT_EQ(host.states.size(), 2u);
        EXPECT_EQ(host.states[0].size(), Machine::kStateFileBytes);
        EXPECT_TRUE(host.states[0] == host.states[1]);
    }
}

// The WAV of a run resumed at frame 10 is the straight run's WAV past its
// first ten frames.
TEST(LoadedRun, WavOfAResumedRunHoldsOnlyItsOwnFrames) {
    Scratch s;
    const std::vector<std::string> base = {"--config", s.cart_ini().string(), "--headless"};
    RunResult r = s.run(with(base, {"--frames", "60", "--wav", "full.wav", "--save-at", "10", "s10.st"}));
    ASSERT_EQ(r.code, 0) << r.out;
    r = s.run(with(base, {"--frames", "10", "--wav", "head.wav"}));
    ASSERT_EQ(r.code, 0) << r.out;
    r = s.run(with(base, {"--load", "s10.st", "--frames", "60", "--wav", "tail.wav"}));
    ASSERT_EQ(r.code, 0) << r.out;
    const std::string full = read_text(s.dir / "full.wav"), head = read_text(s.dir / "head.wav"),
                      tail = read_text(s.dir / "tail.wav");
    ASSERT_GT(head.size(), 44u + 2 * 500);
    ASSERT_GT(tail.size(), 44u);
    EXPECT_EQ(tail.size() - 44, full.size() - head.size());
    EXPECT_TRUE(full.substr(44) == head.substr(44) + tail.substr(44));
}

}  // namespace
