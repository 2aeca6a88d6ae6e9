// A wrong program ROM or a damaged state file must not freeze zv1: each of
// these headless runs ends by itself after its frames. The time limit only
// turns a hang into a failure instead of a stuck test.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

constexpr int kRomBytes = 524288;
constexpr size_t kCpuBlock = 64;    // the CPU record's offset in a state file
constexpr size_t kPcField = 272;    // pc inside the CPU record
constexpr size_t kSlotField = 284;  // in_delay_slot inside the CPU record

// zv1 with a hard time limit; a killed run reports code 137.
RunResult run_limited(const Scratch& s, const std::vector<std::string>& args) {
    std::string cmd = "cd " + quote(s.dir.string()) + " && timeout -s KILL 120 " + quote(ZV1_PATH);
    for (const auto& a : args) cmd.append(" ").append(quote(a));
    cmd.append(" > zv1.out 2>&1");
    RunResult r;
    int st = std::system(cmd.c_str());
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_text(s.dir / "zv1.out");
    return r;
}

void expect_twenty_frames(const Scratch& s, const fs::path& ini, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--config", ini.string(), "--headless", "--frames", "20"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = run_limited(s, args);
    EXPECT_EQ(r.code, 0) << r.out.substr(0, 2000);
}

}  // namespace

TEST(Zv1Damaged, WrongProgramRomsStillRunTheirFrames) {
    Scratch s;
    std::mt19937 rng(12345);
    struct Case {
        const char* name;
        int fill;  // byte value, or -1 for random words
    };
    for (Case c : {Case{"ff.bin", 0xFF}, Case{"zero.bin", 0}, Case{"random.bin", -1}}) {
        SCOPED_TRACE(c.name);
        std::string rom(kRomBytes, char(c.fill));
        if (c.fill < 0)
            for (int i = 0; i < kRomBytes; i += 4) {
                uint32_t w = rng();
                std::memcpy(&rom[size_t(i)], &w, 4);
            }
        test_files::write_file(s.dir / c.name, rom);
        fs::path ini = s.cart_ini("", (s.dir / c.name).string());
        expect_twenty_frames(s, ini, {});
    }
}

TEST(Zv1Damaged, StateFilesWithABadPcStillRunTheirFrames) {
    Scratch s;
    fs::path ini = s.cart_ini();
    RunResult r =
        s.run({"--config", ini.string(), "--headless", "--frames", "5", "--save-at", "5", "good.state"});
    ASSERT_EQ(r.code, 0) << r.out;
    std::string good = read_text(s.dir / "good.state");
    ASSERT_GT(good.size(), kCpuBlock + kSlotField);
    struct Case {
        const char* name;
        uint32_t pc;
        uint8_t in_slot;
    };
    // Unmapped all-ones words, RAM1's start, a misaligned ROM address, and
    // a misaligned pc that claims to be a delay slot.
    for (Case c : {Case{"ff.state", 0xFFFFFFFFu, 0}, Case{"low.state", 0xFFu, 0}, Case{"zero.state", 0, 0},
                   Case{"odd.state", 0xBFC00102u, 0}, Case{"slot.state", 0x80000003u, 1}}) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        std::memcpy(&bad[kCpuBlock + kPcField], &c.pc, 4);
        bad[kCpuBlock + kSlotField] = char(c.in_slot);
        test_files::write_file(s.dir / c.name, bad);
        expect_twenty_frames(s, ini, {"--load", c.name});
    }
}
