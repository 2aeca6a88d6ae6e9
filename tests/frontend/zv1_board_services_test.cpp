// zv1's board services on the test cartridge: call capture with
// --capture, the instruction statistics window of ZV_OPSTATS and the
// compiled-code line.
#include <cstdio>
#include <set>

#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

const std::string kHeader = "# destinos de llamada observados (direcciones virtuales) — los lee zv_recomp\n";

// Lines of `text` that start with `tag`.
std::vector<std::string> tagged(const std::string& text, const std::string& tag) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(tag, 0) == 0) out.push_back(line);
    return out;
}

}  // namespace

#ifdef ZV_OBJDUMP
// Every jal of the cartridge's program (as objdump reads it) is a call the
// run makes; the targets of an earlier run stay in the list.
TEST(Zv1Capture, TargetsOfTheCartridgeAndOfEarlierRuns) {
    Scratch s;
    fs::path ini = s.cart_ini();
    fs::create_directories(s.dir / "capture");
    ASSERT_TRUE(test_files::write_file(s.dir / "capture/entries.txt", kHeader + "80123456\n"));
    RunResult r = s.run({"--config", ini.string(), "--headless", "--frames", "30", "--capture"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[capture] "), std::string::npos) << r.out;

    std::string list = read_text(s.dir / "capture/entries.txt");
    ASSERT_EQ(list.rfind(kHeader, 0), 0u) << list;
    std::set<uint32_t> targets;
    std::istringstream in(list.substr(kHeader.size()));
    for (std::string line; std::getline(in, line);) {
        ASSERT_EQ(line.size(), 8u) << line;
        targets.insert(uint32_t(std::stoul(line, nullptr, 16)));
    }
    EXPECT_TRUE(targets.count(0x80123456));

    std::string cmd = std::string(ZV_OBJDUMP) + " -d " + quote(std::string(ZV_CART_DIR) + "/rom/cart.elf");
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    int jals = 0;
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line = buf;
        size_t at = line.find("\tjal\t");
        if (at == std::string::npos) continue;
        ++jals;
        uint32_t target = uint32_t(std::stoul(line.substr(at + 5), nullptr, 16));
        EXPECT_TRUE(targets.count(target)) << line;
    }
    pclose(p);
    EXPECT_GT(jals, 5);
    EXPECT_EQ(fs::file_size(s.dir / "capture/ram2.bin"), 8388608u);
}
#endif

// Frames 5..9 counted: every kind once, most frequent first, at most 120
// addresses; the table line of compiled functions comes first.
TEST(Zv1Opstats, WindowOfFramesIsCountedAndDumped) {
    Scratch s;
    fs::path ini = s.cart_ini();
    RunResult r = s.run({"--config", ini.string(), "--headless", "--frames", "12"}, {"ZV_OPSTATS=5:10"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[rec] 0 funciones recompiladas (sin código recompilado (intérprete))\n"),
              std::string::npos);
    std::vector<std::string> ops = tagged(r.out, "[ops] "), pcs = tagged(r.out, "[pc] ");
    ASSERT_GT(ops.size(), 10u);
    EXPECT_EQ(pcs.size(), 120u);
    uint64_t total = 0, prev = ~0ull;
    std::set<std::string> kinds;
    for (const std::string& l : ops) {
        unsigned long long n = 0;
        unsigned kind = 0;
        ASSERT_EQ(std::sscanf(l.c_str(), "[ops] %llu %x", &n, &kind), 2) << l;
        EXPECT_LE(n, prev) << l;
        prev = n;
        total += n;
        EXPECT_TRUE(kinds.insert(l.substr(20, 8)).second) << l;
    }
    // Five frames of 1,695,456 cycles, less what idle-loop skipping did
    // not execute; never more.
    EXPECT_LE(total, 5u * 1695456u + 6496u);
    EXPECT_GT(total, 1000u);

    // Without the variable nothing is printed; with --interp the table is off.
    r = s.run({"--config", ini.string(), "--headless", "--frames", "3", "--interp"});
    EXPECT_TRUE(tagged(r.out, "[ops] ").empty());
    EXPECT_EQ(r.out.find("[rec] "), std::string::npos) << r.out;
}
