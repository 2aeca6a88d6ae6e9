// The whole board running the test cartridge headless under a mock host:
// scanline timing, pictures, page switching, every FrameAction, and the
// cartridge's own account of its disk and sound-board exchanges.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "board/cpu_mem.h"
#include "gamedata/paths.h"
#include "tests/board/board_fixture.h"
#include "tests/board/test_host.h"
#include "tests/cartridge/cart_sound.h"

namespace {

constexpr uint64_t kLine = Machine::kScanlineCycles;

// What the board shows at one vertical blank.
struct Seen {
    uint64_t frame;     // the board's counter during the call
    uint64_t executed;  // executed CPU cycles
    uint64_t deadline;
    uint32_t latch80;
    uint64_t cause;
    int32_t scanline;
    InputFrame given;  // inputs that were in force for the frame just drawn
};

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override { reset_host(); }
    void start(bool with_sound = true) {
        m = std::make_unique<Machine>();
        host.m = m.get();
        std::string err;
        ASSERT_TRUE(m->init(cart_paths(with_sound), &host, &err)) << err;
    }
    // A host that keeps every call's record and picture and answers from
    // input, before_answer and action; Quit after ten calls.
    void reset_host() {
        host = TestHost{};
        host.m = m.get();
        host.keep_pictures = true;
        host.quit_after = 10;
        seen.clear();
        input = [](int) { return InputFrame{}; };
        action = [](int) { return FrameAction::Continue; };
        before_answer = [](int) {};
        host.script = [this](int n, const uint16_t*, InputFrame& in) {
            seen.push_back({m->frame, m->executed(), m->cpu.deadline, m->latch80, m->cpu.cp0[kCp0Cause],
                            m->scanline, in});
            in = input(n);
            before_answer(n);
            return action(n);
        };
    }
    const CartResult& result() const { return *reinterpret_cast<const CartResult*>(m->ram2.data()); }
    std::unique_ptr<Machine> m;
    TestHost host;
    std::vector<Seen> seen;
    // Inputs for the next frame, by the number of calls so far.
    std::function<InputFrame(int)> input;
    // Answer by the number of calls so far (1-based); Quit after host.quit_after.
    std::function<FrameAction(int)> action;
    std::function<void(int)> before_answer;
};

// Frame n's header, as the cartridge writes it into the first pixels.
uint32_t header_n(const std::vector<uint16_t>& fb) {
    return fb[1] | uint32_t(fb[2]) << 16;
}

std::vector<uint16_t> reference_picture(uint32_t n, uint32_t p1, uint32_t p2, uint32_t dsw) {
    std::vector<uint16_t> page(Machine::kFbWidth * Machine::kFbHeight);
    cart_draw(page.data(), n, p1, p2, dsw);
    return page;
}

InputFrame scripted_input(int n) {
    InputFrame in;
    in.p1 = ~(uint32_t(n) * 0x0101u & 0x1FFFu);
    in.p2 = ~((uint32_t(n) * 37u) & 0x1FFFu) ^ 0x80000000u;
    in.test = (n >= 8 && n < 11) ? 1 : 0;
    return in;
}

TEST_F(MachineTest, VerticalBlankTiming) {
    start();
    host.keep_pictures = false;
    host.quit_after = 5;
    EXPECT_TRUE(m->run());
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 0; i < seen.size(); i++) {
        uint64_t events = 240 + 261 * i;  // scanline events before this vblank
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].frame, i + 1);
        EXPECT_EQ(seen[i].deadline, (events + 1) * kLine);
        EXPECT_GE(seen[i].executed, events * kLine);
        EXPECT_LT(seen[i].executed, (events + 1) * kLine);
        EXPECT_EQ(seen[i].scanline, 240);
        EXPECT_NE(seen[i].cause & 0x400, 0u);  // IP2 raised with the vblank
    }
}

// IP2 stays high from the event entering line 240 to the one that wraps to 0.
TEST_F(MachineTest, Ip2IsHighForTwentyOneEvents) {
    start();
    host.quit_after = 100;
    m->host = nullptr;
    std::vector<int> high_lines;
    for (int e = 0; e < 2 * 261; e++) {
        m->cpu.cycles_left = 0;
        m->run_events(&m->cpu);
        if (m->cpu.cp0[kCp0Cause] & 0x400) high_lines.push_back(m->scanline);
    }
    ASSERT_EQ(high_lines.size(), 2u * 21u);
    EXPECT_EQ(high_lines.front(), 240);
    EXPECT_EQ(high_lines[20], 260);
    EXPECT_EQ(m->frame, 2u);
}

struct LatencyCase {
    int32_t delay;
    int events_to_finish;
};

TEST_F(MachineTest, AtaLatencyCountsWholeScanlineEvents) {
    const LatencyCase cases[] = {{0, 1}, {2000, 1}, {6495, 1}, {6496, 2}, {12992, 3}};
    start();
    m->host = nullptr;
    for (const LatencyCase& c : cases) {
        SCOPED_TRACE(c.delay);
        m->ide.reset();
        m->ide.command(0x90);  // EXECUTE DEVICE DIAGNOSTIC: busy, then ready with a request
        m->ide.delay = c.delay;
        int events = 0;
        while (!m->ide.intrq && events < 10) {
            m->cpu.cycles_left = 0;
            m->run_events(&m->cpu);
            events++;
        }
        EXPECT_EQ(events, c.events_to_finish);
        EXPECT_NE(m->cpu.cp0[kCp0Cause] & 0x800, 0u);  // IP3 recomputed at the event
        m->ide.cs0_read(7);
    }
}

TEST_F(MachineTest, FramesShowTheCartridgePicture) {
    start();
    input = scripted_input;
    host.quit_after = 14;
    m->dsw = 0xFFFFF0FF;
    m->run();
    ASSERT_EQ(seen.size(), 14u);
    // The picture handed over at call k was drawn for frame k - 1 with the
    // inputs the host gave at call k - 1.
    for (size_t k = 2; k < seen.size(); k++) {
        SCOPED_TRACE(k);
        const std::vector<uint16_t>& fb = host.pictures[k];
        InputFrame in = scripted_input(int(k));  // given at call k (1-based k)
        uint32_t dsw = in.test ? 0xFFFF70FFu : 0xFFFFF0FFu;
        ASSERT_EQ(header_n(fb), uint32_t(k));
        EXPECT_TRUE(fb == reference_picture(uint32_t(k), in.p1, in.p2, dsw));
    }
    EXPECT_EQ(result().test_frames, 3u);
}

TEST_F(MachineTest, PageSwitchTakesEffectAtTheCopy) {
    start();
    host.quit_after = 8;
    before_answer = [&](int) {
        // The picture is the page latch 0x80 selects at this copy.
        uint32_t page = (m->latch80 & 4) ? Machine::kPage1 : Machine::kPage0;
        EXPECT_EQ(std::memcmp(m->fb, m->ram1.data() + page, sizeof m->fb), 0);
    };
    m->run();
    // The cartridge shows the other page every frame.
    for (size_t k = 3; k < seen.size(); k++) EXPECT_NE(seen[k].latch80 & 4, seen[k - 1].latch80 & 4);

    // Without the CPU: toggling bit 2 between two copies shows the other page.
    m->host = nullptr;
    std::memset(m->ram1.data() + Machine::kPage0, 0x11, sizeof m->fb);
    std::memset(m->ram1.data() + Machine::kPage1, 0x22, sizeof m->fb);
    uint64_t f = m->frame;
    m->latch80 = 4;
    m->vblank();
    EXPECT_EQ(m->fb[0], 0x2222);
    EXPECT_EQ(m->fb[Machine::kFbWidth * Machine::kFbHeight - 1], 0x2222);
    m->latch80 = 0xFFFFFFFB;
    m->vblank();
    EXPECT_EQ(m->fb[0], 0x1111);
    EXPECT_EQ(m->frame, f + 2);  // counted also without a host
}

class MachineDiskKinds : public MachineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MachineDiskKinds, ResultBlockShowsDiskAndSoundExchanges) {
    m = std::make_unique<Machine>();
    host.m = m.get();
    MachinePaths paths = cart_paths(true);
    paths.disk = cart_path(GetParam());
    std::string err;
    ASSERT_TRUE(m->init(paths, &host, &err)) << err;
    host.keep_pictures = false;
    host.quit_after = 4;
    input = scripted_input;
    m->run();
    const CartResult& r = result();
    ASSERT_EQ(r.magic, CART_RESULT_MAGIC);
    EXPECT_EQ(r.stage, uint32_t(CART_STAGE_FRAMES));
    EXPECT_EQ(r.frames, 3u);  // the fourth vblank ended the run before its interrupt
    EXPECT_EQ(r.vbl_irqs, 3u);
    EXPECT_EQ(r.syscalls, 1u);
    EXPECT_EQ(r.other_exc, 0u);
    EXPECT_EQ(r.fp_sum, cart_fp_work(CART_FP_SEED));
    EXPECT_EQ(r.dsw_start, 0xFFFFFFFFu);

    // Disk: IDENTIFY, a four-sector read, a write and its read-back, each
    // block announced by IP3 and acknowledged by a status read.
    std::vector<uint8_t> img = read_bytes(cart_path("disk/cart.img"));
    ASSERT_EQ(img.size(), size_t{kCartDiskSectors} * 512);
    EXPECT_EQ(r.ident0, 0x045Au);
    EXPECT_EQ(r.ident_sectors, kCartDiskSectors);
    EXPECT_EQ(r.disk_read_sum, cart_disk_sum(img.data() + CART_READ_LBA * 512, CART_READ_COUNT));
    EXPECT_EQ(r.ata_irqs, 1 + CART_READ_COUNT + 1 + 1);
    EXPECT_EQ(r.ata_status, 0x50u);
    uint8_t written[512];
    for (uint32_t i = 0; i < 256; i++) {
        written[2 * i] = uint8_t(cart_write_word(i));
        written[2 * i + 1] = uint8_t(cart_write_word(i) >> 8);
    }
    EXPECT_EQ(r.disk_write_sum, cart_disk_sum(written, 1));
    EXPECT_EQ(r.disk_verify_sum, r.disk_write_sum);
    ASSERT_EQ(m->disk.overlay.count(CART_WRITE_LBA), 1u);
    EXPECT_EQ(std::memcmp(m->disk.overlay[CART_WRITE_LBA].data(), written, 512), 0);
    EXPECT_EQ(m->latchb0, 0x12345678u);

    // Sound board: every command taken.
    EXPECT_EQ(r.snd_sent, 2u);
    EXPECT_EQ(r.snd_acked, r.snd_sent);
    EXPECT_EQ(r.snd_sum, (CART_CMD_PITCH | 0x20u) * 33u + (CART_CMD_PITCH | 0x40u));
    EXPECT_EQ(m->dcs.state.commands, 2u);
}

INSTANTIATE_TEST_SUITE_P(RawAndAg, MachineDiskKinds, ::testing::Values("disk/cart.img", "disk/cart_ag.img"));

TEST_F(MachineTest, SoundBoardPlaysTheLastCommandsPitch) {
    start();
    host.keep_pictures = false;
    m->dcs.sound_enabled = true;
    host.quit_after = 40;
    std::vector<int16_t> samples;
    before_answer = [&](int n) {
        int16_t buf[4096];
        size_t got;
        while ((got = m->dcs.pull_samples(buf, 4096)) > 0)
            if (n > 4) samples.insert(samples.end(), buf, buf + got);
    };
    m->run();
    ASSERT_GT(samples.size(), 10000u);  // about 530 samples per frame
    uint32_t step = cart_sound_step(CART_CMD_PITCH | 0x40u);
    for (size_t i = 1; i < samples.size(); i++) {
        ASSERT_EQ(uint16_t(samples[i] - samples[i - 1]), step) << i;
    }
}

// The busy mode (for the benchmarks): the frames go on as usual, while the
// DSP works between its interrupts instead of idling and plays silence.
TEST_F(MachineTest, BusyModeKeepsTheSoundBoardWorking) {
    uint32_t usual_frames = 0;
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy);
        reset_host();
        start();
        host.keep_pictures = false;
        m->dcs.sound_enabled = true;
        if (busy) m->dsw &= ~CART_DSW_BUSY;
        host.quit_after = 12;
        int idle_calls = 0;
        std::vector<int16_t> samples;
        before_answer = [&](int n) {
            if (n > 4) idle_calls += m->dcs.state.idle != 0;
            int16_t buf[4096];
            size_t got;
            while ((got = m->dcs.pull_samples(buf, 4096)) > 0)
                if (n > 4) samples.insert(samples.end(), buf, buf + got);
        };
        m->run();
        ASSERT_EQ(seen.size(), 12u);
        if (!busy) usual_frames = result().frames;
        EXPECT_EQ(result().frames, usual_frames);
        EXPECT_EQ(result().snd_acked, result().snd_sent);
        ASSERT_GT(samples.size(), 1000u);
        const uint32_t step = busy ? 0 : cart_sound_step(CART_CMD_PITCH | 0x40u);
        EXPECT_EQ(uint16_t(samples.back() - samples[samples.size() - 2]), step);
        if (busy)
            EXPECT_EQ(idle_calls, 0);
        else
            EXPECT_EQ(idle_calls, 8);
    }
}

// The host's calls: samples are queued only while the output is on, taken
// whole, and dropped when it is turned off.
TEST_F(MachineTest, SoundOutputThroughTheHostCalls) {
    start();
    host.keep_pictures = false;
    host.quit_after = 12;
    std::vector<int16_t> samples{7};
    std::vector<size_t> taken;
    before_answer = [&](int n) {
        if (n == 2) {
            EXPECT_EQ(m->take_samples(samples), 0u);  // output off: nothing queued
            EXPECT_EQ(samples, std::vector<int16_t>{7});
            m->set_sound_output(true);
        } else if (n > 2 && n <= 8) {
            size_t queued = m->dcs.queued_samples();
            taken.push_back(m->take_samples(samples));
            EXPECT_EQ(taken.back(), queued);
            EXPECT_EQ(samples.size(), queued);
            EXPECT_EQ(m->dcs.queued_samples(), 0u);
        } else if (n == 9) {
            EXPECT_GT(m->dcs.queued_samples(), 0u);
            m->set_sound_output(false);
            EXPECT_EQ(m->dcs.queued_samples(), 0u);
        } else if (n > 9) {
            EXPECT_EQ(m->dcs.queued_samples(), 0u);
        }
    };
    m->run();
    ASSERT_EQ(taken.size(), 6u);
    for (size_t n : taken) EXPECT_GT(n, 400u);  // about 530 samples per frame
    EXPECT_GT(m->sound_rate(), 0.0);
}

TEST_F(MachineTest, WithoutSoundRomsCommandsAreNotTaken) {
    start(false);
    host.keep_pictures = false;
    host.quit_after = 3;
    m->run();
    EXPECT_EQ(result().snd_acked, 0u);
    EXPECT_EQ(m->dcs.state.commands, result().snd_sent);
}

// ---- FrameAction rows ----

struct ActionCase {
    const char* what;
    uint32_t action;
    std::string pending_state;
    bool pending_snapshot;
    bool resets;  // the next vblank comes 240 events later, the cartridge starts again
};

TEST_F(MachineTest, EveryFrameAction) {
    const ActionCase cases[] = {
        {"continue", 0, "", false, false},
        {"load with nothing pending", 1, "", false, false},
        {"load of a missing file", 1, "no-such-state.zv1", false, false},
        {"reset", 2, "", false, true},
        {"redirect", 4, "", false, false},
        {"restore with nothing pending", 5, "", false, false},
        {"unknown value", 6, "", false, false},
        {"unknown large value", 0xFFFFFFFF, "", false, false},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset_host();
        start();
        host.quit_after = 6;
        input = scripted_input;
        action = [&](int n) { return n == 3 ? FrameAction(c.action) : FrameAction::Continue; };
        before_answer = [&](int n) {
            if (n == 3) m->pending_state = c.pending_state;
        };
        m->dsw = 0xFFFFFFF0;
        EXPECT_TRUE(m->run());
        ASSERT_EQ(seen.size(), 6u);
        EXPECT_TRUE(m->pending_state.empty());
        uint64_t d3 = seen[2].deadline;
        for (size_t k = 3; k < 6; k++) {
            SCOPED_TRACE(k);
            EXPECT_EQ(seen[k].frame, k + 1);  // the frame counter goes on
            uint64_t events = c.resets ? 240 + 261 * (k - 3) : 261 * (k - 2);
            if (c.resets)
                EXPECT_EQ(seen[k].deadline, (events + 1) * kLine);
            else
                EXPECT_EQ(seen[k].deadline, d3 + events * kLine);
        }
        // The cartridge's own frame count shows whether it started again.
        EXPECT_EQ(header_n(host.pictures[5]), c.resets ? 2u : 5u);
        EXPECT_EQ(m->dsw, 0xFFFFFFF0u);
        EXPECT_EQ(m->disk.overlay.count(CART_WRITE_LBA), 1u);
    }
}

TEST_F(MachineTest, ResetClearsRamLatchesAndScanline) {
    start();
    host.quit_after = 3;
    host.keep_pictures = false;
    m->run();
    ASSERT_NE(result().magic, 0u);
    m->latch80 = m->latch88 = m->latch90 = m->latch98 = m->latchb0 = 7;
    m->dsw = 0x1234;
    uint64_t f = m->frame;
    m->reset();
    EXPECT_EQ(result().magic, 0u);
    EXPECT_EQ(m->ram1[Machine::kPage0 + 100], 0);
    EXPECT_EQ(m->latch80 | m->latch88 | m->latch90 | m->latch98 | m->latchb0, 0u);
    EXPECT_EQ(m->scanline, 0);
    EXPECT_EQ(m->frame, f);
    EXPECT_EQ(m->dsw, 0x1234u);
    EXPECT_EQ(m->cpu.pc, 0xBFC00000u);
    EXPECT_EQ(m->executed(), 0u);
    EXPECT_EQ(m->disk.overlay.count(CART_WRITE_LBA), 1u);
}

TEST_F(MachineTest, RestoreSnapshotReplaysTheSameFrames) {
    start();
    host.quit_after = 9;
    Machine::Snapshot snap;
    before_answer = [&](int n) {
        if (n == 3) m->snapshot(snap);
        if (n == 6) m->pending_snapshot = &snap;
    };
    action = [](int n) { return n == 6 ? FrameAction::RestoreSnapshot : FrameAction::Continue; };
    m->run();
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(m->pending_snapshot, nullptr);
    // Calls 7..9 repeat calls 4..6: same frame numbers and pictures.
    for (size_t k = 6; k < 9; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(seen[k].frame, seen[k - 3].frame);
        EXPECT_EQ(seen[k].deadline, seen[k - 3].deadline);
        EXPECT_TRUE(host.pictures[k] == host.pictures[k - 3]);
    }
}

TEST_F(MachineTest, RunEndsWithTheOverlayWritten) {
    std::string ovl = test_files::temp_path("machine_test_overlay.ovl");
    std::remove(ovl.c_str());
    m = std::make_unique<Machine>();
    host.m = m.get();
    MachinePaths p = cart_paths(true);
    p.overlay = ovl;
    std::string err;
    ASSERT_TRUE(m->init(p, &host, &err)) << err;
    host.quit_after = 2;
    host.keep_pictures = false;
    EXPECT_TRUE(m->run());
    EXPECT_EQ(read_bytes(ovl).size(), 8u + 516u);
    std::remove(ovl.c_str());
}

// ---- start-up failures ----

TEST(MachineInit, RomFileSizes) {
    std::vector<uint8_t> rom = read_bytes(cart_path("rom/cart.bin"));
    ASSERT_EQ(rom.size(), 524288u);
    struct Case {
        const char* name;
        size_t size;
        bool ok;
    };
    const Case cases[] = {{"rom_524287.bin", 524287, false},
                          {"rom_524288.bin", 524288, true},
                          {"rom_600000.bin", 600000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(c.size, 0xEE);
        std::memcpy(bytes.data(), rom.data(), std::min(c.size, rom.size()));
        const std::string path = test_files::temp_path(c.name);
        ASSERT_TRUE(test_files::write_file(path, bytes));
        auto m = std::make_unique<Machine>();
        MachinePaths p = cart_paths(false);
        p.rom = path;
        std::string err = "untouched";
        EXPECT_EQ(m->init(p, nullptr, &err), c.ok);
        if (c.ok) {
            EXPECT_EQ(err, "untouched");
            EXPECT_TRUE(m->rom == rom);
        } else {
            EXPECT_EQ(err, path + ": tamaño inesperado");
        }
        std::remove(path.c_str());
    }
}

TEST(MachineInit, Utf8PathsForEveryFile) {
    // ROM, disk, overlay and sound ROMs under a folder whose name is not
    // ASCII: every file is named by its UTF-8 text.
    std::filesystem::path dir =
        test_files::fresh_dir("machine_utf8") / path_from_utf8("canci\xc3\xb3n \xc3\xb1");
    MachinePaths src = cart_paths(true);
    ASSERT_EQ(src.sound.size(), 8u);
    MachinePaths p;
    auto copy = [&](const std::string& from, const std::string& name) {
        std::filesystem::path to = dir / path_from_utf8(name);
        EXPECT_TRUE(test_files::write_file(to, read_bytes(from)));
        return path_to_utf8(to);
    };
    p.rom = copy(src.rom, "programa \xc3\xa9.bin");
    p.disk = copy(src.disk, "disco \xc3\xa9.img");
    for (size_t i = 0; i < src.sound.size(); i++)
        p.sound.push_back(copy(src.sound[i], "s\xc3\xb3" + std::to_string(i)));
    p.overlay = path_to_utf8(dir / path_from_utf8("capa \xc3\xa9.ovl"));
    auto m = std::make_unique<Machine>();
    std::string err;
    ASSERT_TRUE(m->init(p, nullptr, &err)) << err;
    EXPECT_TRUE(m->rom == read_bytes(src.rom));
    uint8_t sector[512] = {7};
    ASSERT_TRUE(m->disk.write(3, sector));
    EXPECT_TRUE(m->disk.flush_overlay());
    EXPECT_EQ(read_bytes(dir / path_from_utf8("capa \xc3\xa9.ovl")).size(), 8u + 516u);
    m.reset();
    std::filesystem::remove_all(dir.parent_path());
}

TEST(MachineInit, MissingFilesFail) {
    struct Case {
        const char* what;
        std::function<void(MachinePaths&)> change;
        std::string expect;
    };
    const Case cases[] = {
        {"program ROM", [](MachinePaths& p) { p.rom = "missing_rom.bin"; },
         "no se pudo abrir missing_rom.bin"},
        {"disk image", [](MachinePaths& p) { p.disk = "missing.img"; }, "no se pudo abrir missing.img"},
        {"sound ROM",
         [](MachinePaths& p) {
             p.sound = cart_sound_paths();
             if (!p.sound.empty()) p.sound[3] = "missing_u13.bin";
         },
         "no se pudo abrir missing_u13.bin"},
        {"overlay path that is a folder", [](MachinePaths& p) { p.overlay = "."; },
         "el archivo de escrituras del disco . es una carpeta"},
        {"overlay in a missing folder", [](MachinePaths& p) { p.overlay = "no_such_folder/zv.ovl"; },
         "no se pueden guardar las escrituras del disco en no_such_folder/zv.ovl: no existe el archivo o la "
         "carpeta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = std::make_unique<Machine>();
        MachinePaths p = cart_paths(false);
        c.change(p);
        std::string err;
        EXPECT_FALSE(m->init(p, nullptr, &err));
        EXPECT_EQ(err, c.expect);
        EXPECT_FALSE(m->init(p, nullptr, nullptr));  // no message wanted: still false
    }
}

TEST(MachineInit, PublishesAndWithdrawsTheBoard) {
    {
        Machine m;
        std::string err;
        ASSERT_TRUE(m.init(cart_paths(false), nullptr, &err)) << err;
        EXPECT_EQ(g_machine, &m);
        EXPECT_EQ(g_ram1, m.ram1.data());
        EXPECT_EQ(g_ram2, m.ram2.data());
        EXPECT_EQ(g_codeline1, m.codeline1.data());
        EXPECT_EQ(g_codeline2, m.codeline2.data());
        EXPECT_EQ(m.cpu.cycles_left, Machine::kScanlineCycles);
    }
    EXPECT_EQ(g_machine, nullptr);
    EXPECT_EQ(g_ram1, nullptr);
    EXPECT_EQ(zv_rec_count, 0u);
    EXPECT_STREQ(zv_rec_source, "sin código recompilado (intérprete)");
}

// One board per process: while one is live, a second board's start-up is
// refused with its reason before it changes anything, and the live board
// runs on exactly as a board alone does (its memories stay the ones the
// CPU reaches). Once the live board is gone, a new one starts.
TEST(MachineInit, ASecondBoardIsRefusedWhileOneIsLive) {
    auto run_ten = [](Machine& m, TestHost& host) {
        host.quit_after = 10;
        host.keep_pictures = true;
        m.run();
        return std::make_pair(host.pictures, m.ram2);
    };
    TestHost alone_host;
    auto alone = start_board(alone_host, cart_paths(true));
    const auto expected = run_ten(*alone, alone_host);
    alone.reset();

    TestHost live_host, second_host;
    auto live = start_board(live_host, cart_paths(true));
    auto second = std::make_unique<Machine>();
    std::string err;
    EXPECT_FALSE(second->init(cart_paths(true), &second_host, &err));
    EXPECT_EQ(err, "ya hay otra placa en marcha en este proceso");
    EXPECT_FALSE(second->init(cart_paths(true), &second_host, nullptr));
    EXPECT_TRUE(second->ram1.empty());
    EXPECT_EQ(second->host, nullptr);
    EXPECT_EQ(g_machine, live.get());
    EXPECT_EQ(g_ram1, live->ram1.data());
    EXPECT_EQ(g_ram2, live->ram2.data());
    EXPECT_EQ(g_boot_rom, live->rom.data());
    second.reset();  // a refused board's end leaves the live one published
    EXPECT_EQ(g_machine, live.get());
    EXPECT_EQ(run_ten(*live, live_host), expected);
    EXPECT_EQ(second_host.calls, 0);

    live.reset();
    TestHost next_host;
    auto next = start_board(next_host, cart_paths(false));
    EXPECT_EQ(g_machine, next.get());
}

}  // namespace
