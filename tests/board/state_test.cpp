// Snapshots and state files with the test cartridge: replays after a
// restore or a load (also in a new process) end on the straight run's
// bytes, twin boards hold identical bytes, the file layout read back by an
// independent Python reader, refused files leave the board as it was, and
// the disk overlay across rollbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "gamedata/checksum.h"
#include "tests/board/board_fixture.h"
#include "tests/board/test_host.h"
#include "tests/common/env_guard.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/test_files.h"

namespace {

constexpr size_t kFbPixels = size_t{Machine::kFbWidth} * Machine::kFbHeight;
constexpr uint64_t kStop = 12;  // frame at which every run ends
constexpr uint64_t kSaveAt = 4;
constexpr uint64_t kRestoreAt = 8;

// File offsets that the refusal cases poke at.
constexpr size_t kCpuAt = 64;
constexpr size_t kIdeAt = 8914576;
constexpr size_t kDcsAt = 8922812;

// Inputs depend on the frame they are for, so a replay sees the same ones.
InputFrame input_for(uint64_t frame) {
    InputFrame in;
    in.p1 = ~(uint32_t(frame) * 0x0123u & 0x0FFFu);
    in.p2 = ~(uint32_t(frame) * 0x0321u & 0x0FFFu);
    in.test = frame % 5 == 3;
    return in;
}

// A run on the test host that plays input_for(frame) and lets a test act at
// every vertical blank; at frame `stop` it captures the board and the
// picture and quits.
struct StateRun {
    TestHost host;
    uint64_t stop = kStop;
    // May snapshot, save, ask for a load or a restore; may say which frame's
    // inputs come next (after a restore or a load, the restored frame's).
    std::function<FrameAction(Machine&, std::optional<uint64_t>&)> act;
    Machine::Snapshot final_state;
    std::vector<uint16_t> final_fb;

    StateRun() {
        host.script = [this](int, const uint16_t* fb, InputFrame& in) {
            Machine& m = *host.m;
            if (m.frame >= stop) {
                m.snapshot(final_state);
                final_fb.assign(fb, fb + kFbPixels);
                return FrameAction::Quit;
            }
            std::optional<uint64_t> next;
            FrameAction a = act ? act(m, next) : FrameAction::Continue;
            in = input_for(next ? *next : m.frame);
            return a;
        };
    }
    StateRun(const StateRun&) = delete;
    StateRun& operator=(const StateRun&) = delete;
};

// The first part in which two snapshots differ, byte for byte (padding
// included), or "" when they hold the same board. The overlay's stamp is
// the board's own history and is not compared.
std::string diff(const Machine::Snapshot& a, const Machine::Snapshot& b) {
    auto same = [](const void* x, const void* y, size_t n) { return std::memcmp(x, y, n) == 0; };
    if (!same(&a.cpu, &b.cpu, sizeof a.cpu)) return "cpu";
    if (a.ram1 != b.ram1) return "ram1";
    if (a.ram2 != b.ram2) return "ram2";
    if (a.dcs != b.dcs) return "dcs";
    if (!same(&a.ide, &b.ide, sizeof a.ide)) return "ide";
    if (a.overlay != b.overlay) return "overlay";
    if (!(static_cast<const BoardState&>(a) == b)) return "board record (latches, scanline, frame)";
    return "";
}

// Offset of the first differing byte, or -1 when the two are equal.
long long first_diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i]) return (long long)i;
    return a.size() == b.size() ? -1 : (long long)n;
}

const CartResult& result_of(std::span<const uint8_t> ram2) {
    return *reinterpret_cast<const CartResult*>(ram2.data());
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A board started from the cartridge, with sound, for a run.
std::unique_ptr<Machine> start_board(StateRun& run) {
    return start_board(run.host, cart_paths(true));
}

// The board one straight run leaves at kStop, saving state files on the way.
struct Straight {
    std::unique_ptr<Machine> m;
    StateRun run;
};

void run_straight(Straight& s, const std::map<uint64_t, std::string>& save_at = {}) {
    s.m = start_board(s.run);
    s.run.act = [&](Machine& m, std::optional<uint64_t>&) {
        auto it = save_at.find(m.frame);
        if (it != save_at.end()) {
            EXPECT_TRUE(m.save_state(it->second));
        }
        return FrameAction::Continue;
    };
    s.m->run();
    ASSERT_EQ(s.m->frame, kStop);
}

// ---- replays ----

TEST(StateReplay, RestoredSnapshotEndsOnTheStraightRunsBytes) {
    Straight straight;
    run_straight(straight);
    ASSERT_EQ(result_of(straight.run.final_state.ram2).stage, uint32_t(CART_STAGE_FRAMES));
    straight.m.reset();  // one board per process

    StateRun run;
    auto m = start_board(run);
    Machine::Snapshot snap;
    bool restored = false;
    run.act = [&](Machine& b, std::optional<uint64_t>& next) {
        if (b.frame == kSaveAt && !restored) b.snapshot(snap);
        if (b.frame == kRestoreAt && !restored) {
            restored = true;
            b.pending_snapshot = &snap;
            next = snap.frame;
            return FrameAction::RestoreSnapshot;
        }
        return FrameAction::Continue;
    };
    m->run();
    ASSERT_TRUE(restored);
    EXPECT_EQ(run.host.calls, straight.run.host.calls + int(kRestoreAt - kSaveAt));
    EXPECT_EQ(diff(run.final_state, straight.run.final_state), "");
    EXPECT_EQ(std::memcmp(&result_of(run.final_state.ram2), &result_of(straight.run.final_state.ram2),
                          sizeof(CartResult)),
              0);
    EXPECT_TRUE(run.final_fb == straight.run.final_fb);
}

// The child half of the new-process test: loads ZV_STATE_IN into a fresh
// board at its first frame, runs to ZV_STATE_STOP and saves ZV_STATE_OUT
// (and the last picture beside it).
TEST(StateFileChild, DISABLED_LoadsIntoAFreshBoardAndRunsOn) {
    const char* in_path = std::getenv("ZV_STATE_IN");
    const char* out_path = std::getenv("ZV_STATE_OUT");
    const char* stop = std::getenv("ZV_STATE_STOP");
    ASSERT_TRUE(in_path && out_path && stop);
    std::vector<uint8_t> file = read_bytes(in_path);
    ASSERT_GE(file.size(), 40u);
    uint64_t saved_frame;
    std::memcpy(&saved_frame, file.data() + 32, 8);

    StateRun run;
    run.stop = std::strtoull(stop, nullptr, 10);
    auto m = start_board(run);
    bool asked = false;
    run.act = [&](Machine& b, std::optional<uint64_t>& next) {
        if (asked) return FrameAction::Continue;
        asked = true;
        b.pending_state = in_path;
        next = saved_frame;
        return FrameAction::LoadState;
    };
    m->run();
    ASSERT_EQ(m->frame, run.stop);
    ASSERT_TRUE(m->save_state(out_path));
    std::vector<uint8_t> fb(run.final_fb.size() * 2);
    std::memcpy(fb.data(), run.final_fb.data(), fb.size());
    write_bytes(std::string(out_path) + ".fb", fb);
}

TEST(StateReplay, StateFileLoadedInANewProcessEndsOnTheStraightRunsBytes) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) GTEST_SKIP() << "no /proc/self/exe";
    const std::string at_k = test_files::temp_path("state_replay_k.zv1"),
                      at_n = test_files::temp_path("state_replay_n.zv1"),
                      out = test_files::temp_path("state_replay_child.zv1"),
                      log = test_files::temp_path("state_child.log");
    for (const std::string& p : {at_k, at_n, out, out + ".fb"}) std::remove(p.c_str());

    Straight straight;
    run_straight(straight, {{kSaveAt, at_k}});
    ASSERT_TRUE(straight.m->save_state(at_n));  // still the frame boundary of kStop

    test_files::EnvGuard env("ZV_STATE_IN", at_k.c_str());
    env.set("ZV_STATE_OUT", out.c_str());
    env.set("ZV_STATE_STOP", std::to_string(kStop).c_str());
    std::string cmd = "'" + self.string() +
                      "' --gtest_also_run_disabled_tests"
                      " --gtest_filter=StateFileChild.DISABLED_LoadsIntoAFreshBoardAndRunsOn >'" +
                      log + "' 2>&1";
    int rc = std::system(cmd.c_str());
    ASSERT_EQ(rc, 0) << test_files::read_text(log);

    std::vector<uint8_t> expect = read_bytes(at_n), got = read_bytes(out);
    ASSERT_EQ(expect.size(), Machine::kStateFileBytes);
    EXPECT_EQ(first_diff(got, expect), -1);
    constexpr size_t kRam2At = 525968;
    ASSERT_GE(got.size(), kRam2At + sizeof(CartResult));
    EXPECT_EQ(
        std::memcmp(got.data() + kRam2At, &result_of(straight.run.final_state.ram2), sizeof(CartResult)), 0);
    std::vector<uint8_t> fb = read_bytes(out + ".fb");
    ASSERT_EQ(fb.size(), kFbPixels * 2);
    EXPECT_EQ(std::memcmp(fb.data(), straight.run.final_fb.data(), fb.size()), 0);
    for (const std::string& p : {at_k, at_n, out, out + ".fb", log}) std::remove(p.c_str());
}

// ---- twins ----

// A board built on memory full of junk, so padding that is not written
// explicitly would show.
struct JunkBoard {
    void operator()(Machine* m) const {
        m->~Machine();
        ::operator delete(m, std::align_val_t(alignof(Machine)));
    }
};

std::unique_ptr<Machine, JunkBoard> board_on_junk() {
    void* mem = ::operator new(sizeof(Machine), std::align_val_t(alignof(Machine)));
    std::memset(mem, 0xA5, sizeof(Machine));
    return std::unique_ptr<Machine, JunkBoard>(new (mem) Machine);  // default-initialised: no zeroing
}

TEST(StateTwins, SameInputsGiveIdenticalSnapshotsAndFiles) {
    const std::string file_a = test_files::temp_path("state_twin_a.zv1"),
                      file_b = test_files::temp_path("state_twin_b.zv1");
    Straight a;
    run_straight(a);
    ASSERT_TRUE(a.m->save_state(file_a));
    a.m.reset();  // one board per process

    StateRun run_b;
    auto b = board_on_junk();
    run_b.host.m = b.get();
    std::string err;
    ASSERT_TRUE(b->init(cart_paths(true), &run_b.host, &err)) << err;
    b->run();
    ASSERT_TRUE(b->save_state(file_b));

    EXPECT_EQ(diff(run_b.final_state, a.run.final_state), "");
    std::vector<uint8_t> fa = read_bytes(file_a), fb = read_bytes(file_b);
    EXPECT_EQ(fa.size(), Machine::kStateFileBytes);
    EXPECT_EQ(first_diff(fb, fa), -1);
    std::remove(file_a.c_str());
    std::remove(file_b.c_str());
}

TEST(StateTwins, OverlayFileWritesLeaveTheBoardAlone) {
    // The cartridge writes a sector; whether its overlay file is written,
    // fails or does not exist, the boards end on the same bytes.
    Straight none;
    run_straight(none);
    ASSERT_GT(none.m->disk.overlay.size(), 0u);
    none.m.reset();  // one board per process
    std::filesystem::path dir = test_files::fresh_dir("state_twin_overlay");
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing writes" : "written");
        std::string ovl = (dir / (fails ? "failing.ovl" : "written.ovl")).string();
        StateRun run;
        auto m = std::make_unique<Machine>();
        run.host.m = m.get();
        MachinePaths p = cart_paths(true);
        p.overlay = ovl;
        std::string err;
        ASSERT_TRUE(m->init(p, &run.host, &err)) << err;
        testing::internal::CaptureStderr();
        bool flushed = false;
        {
            // Past a file-size limit, as on a full disk: no overlay can be written.
            std::optional<test_files::FileSizeLimit> limit;
            if (fails) limit.emplace(100);
            flushed = m->run();
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(flushed, !fails);
        EXPECT_EQ(diff(run.final_state, none.run.final_state), "");
        EXPECT_EQ(std::filesystem::exists(ovl), !fails);
    }
    std::filesystem::remove_all(dir);
}

// ---- the file and its reader ----

class StateFile : public ::testing::Test {
  protected:
    void SetUp() override {
        m = start_board(run);
        run.stop = 6;
        m->run();
        ASSERT_EQ(m->frame, 6u);
    }
    std::unique_ptr<Machine> m;
    StateRun run;
};

TEST_F(StateFile, LayoutHoldsEveryRecordInPlace) {
    const std::string path = test_files::temp_path("state_layout.zv1");
    ASSERT_TRUE(m->save_state(path));
    EXPECT_TRUE(Machine::state_valid(path));
    std::vector<uint8_t> f = read_bytes(path);
    ASSERT_EQ(f.size(), 8936792u);
    EXPECT_EQ(std::memcmp(f.data(), "ZV1STATE", 8), 0);
    ZvCpu c = m->cpu;
    c.rec_depth = 0;
    c.rec_eret = 0;
    EXPECT_EQ(std::memcmp(f.data() + kCpuAt, &c, sizeof c), 0);
    EXPECT_EQ(std::memcmp(f.data() + 1680, m->ram1.data(), m->ram1.size()), 0);
    EXPECT_EQ(std::memcmp(f.data() + 525968, m->ram2.data(), m->ram2.size()), 0);
    Ide::State ide;
    m->ide.save(ide);
    EXPECT_EQ(std::memcmp(f.data() + kIdeAt, &ide, sizeof ide), 0);
    // The sound-board record is what the sound board's own writer produces.
    FILE* t = std::tmpfile();
    ASSERT_NE(t, nullptr);
    m->dcs.save(t);
    std::rewind(t);
    std::vector<uint8_t> rec(Dcs::state_bytes() + 1);
    EXPECT_EQ(std::fread(rec.data(), 1, rec.size(), t), Dcs::state_bytes());
    std::fclose(t);
    EXPECT_EQ(std::memcmp(f.data() + kDcsAt, rec.data(), Dcs::state_bytes()), 0);
    std::remove(path.c_str());
}

// The board's own record travels whole, whatever it holds: every byte of it
// set, it comes back equal from a snapshot and from a state file (a field
// added to the record but missing from the file's walk is caught here),
// and reset starts it anew but for the frame count.
TEST_F(StateFile, TheBoardsRecordTravelsWhole) {
    BoardState pattern;
    uint8_t bytes[sizeof pattern];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = uint8_t(0x11 + 29 * i);
    std::memcpy(&pattern, bytes, sizeof pattern);
    pattern.scanline = 17;  // a loadable line
    BoardState& board = *m;
    board = pattern;
    Machine::Snapshot snap;
    m->snapshot(snap);
    EXPECT_TRUE(static_cast<const BoardState&>(snap) == pattern);
    const std::string path = test_files::temp_path("state_board_record.zv1");
    ASSERT_TRUE(m->save_state(path));
    ASSERT_TRUE(Machine::save_snapshot(snap, path + ".snap"));
    EXPECT_EQ(read_bytes(path), read_bytes(path + ".snap"));

    m->reset();
    EXPECT_TRUE(board == BoardState{.frame = pattern.frame});
    m->restore(snap);
    EXPECT_TRUE(board == pattern);
    m->reset();
    ASSERT_TRUE(m->load_state(path));
    EXPECT_TRUE(board == pattern);
    std::remove(path.c_str());
    std::remove((path + ".snap").c_str());
}

#ifdef ZV_PYTHON3
std::map<std::string, std::string> python_parse(const std::string& path) {
    std::map<std::string, std::string> out;
    std::string cmd = std::string("'") + ZV_PYTHON3 + "' '" + ZV_STATE_PARSER + "' '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        size_t eq = s.find('=');
        if (eq != std::string::npos) out[s.substr(0, eq)] = s.substr(eq + 1);
    }
    pclose(p);
    return out;
}

TEST_F(StateFile, IndependentReaderFindsTheBoardAndTheCartridgesResults) {
    const std::string path = test_files::temp_path("state_python.zv1");
    ASSERT_TRUE(m->save_state(path));
    auto got = python_parse(path);
    ASSERT_EQ(got["complete"], "1");
    auto u = [](uint64_t v) { return std::to_string(v); };
    const CartResult& r = result_of(m->ram2);
    ASSERT_EQ(r.magic, CART_RESULT_MAGIC);
    Ide::State ide;
    m->ide.save(ide);
    const std::map<std::string, std::string> expect = {
        {"file_size", "8936792"},
        {"magic", "ZV1STATE"},
        {"version", "2"},
        {"one", "1"},
        {"cpu_size", "1616"},
        {"ram1_size", "524288"},
        {"ram2_size", "8388608"},
        {"reserved", "0"},
        {"scanline", std::to_string(m->scanline)},
        {"frame", u(m->frame)},
        {"latch80", u(m->latch80)},
        {"latch88", u(m->latch88)},
        {"latch90", u(m->latch90)},
        {"latch98", u(m->latch98)},
        {"latchb0", u(m->latchb0)},
        {"pc", u(m->cpu.pc)},
        {"sp", u(m->cpu.gpr[29])},
        {"status", u(m->cpu.cp0[kCp0Status])},
        {"cause", u(m->cpu.cp0[kCp0Cause])},
        {"prid", "8224"},
        {"cycles_left", std::to_string(m->cpu.cycles_left)},
        {"executed", u(m->executed())},
        {"rec_depth", "0"},
        {"rec_eret", "0"},
        {"cpu_pads_zero", "1"},
        {"tlb_crc", u(crc32(m->cpu.tlb, sizeof m->cpu.tlb, 0))},
        {"ram1_crc", u(crc32(m->ram1.data(), m->ram1.size(), 0))},
        {"ram2_crc", u(crc32(m->ram2.data(), m->ram2.size(), 0))},
        {"ide_status", u(m->ide.status)},
        {"ide_heads", u(kCartDiskHeads)},
        {"ide_spt", u(kCartDiskSpt)},
        {"ide_multiple", u(m->ide.multiple)},
        {"ide_delay", std::to_string(m->ide.delay)},
        {"ide_reserved", "0"},
        {"ide_buffer_crc", u(crc32(ide.buffer, sizeof ide.buffer, 0))},
        {"dcs_size", "13976"},
        {"dsp_pc", u(m->dcs.state.pc)},
        {"dsp_pc_sp", std::to_string(m->dcs.state.pc_sp)},
        {"dsp_cycles", u(m->dcs.state.cycles)},
        {"dsp_commands", u(m->dcs.state.commands)},
        {"dsp_pram_crc", u(crc32(m->dcs.state.pram, sizeof m->dcs.state.pram, 0))},
        {"dsp_pads_zero", "1"},
        {"result_magic", u(CART_RESULT_MAGIC)},
        {"result_stage", u(CART_STAGE_FRAMES)},
        {"result_frames", u(r.frames)},
        {"result_snd_acked", "2"},
        {"result_fp_sum", u(cart_fp_work(CART_FP_SEED))},
        {"result_ident_sectors", u(kCartDiskSectors)},
        {"result_other_exc", "0"},
    };
    for (const auto& [key, value] : expect) EXPECT_EQ(got[key], value) << key;
    std::remove(path.c_str());
}
#endif

// ---- refusals ----

struct Refusal {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    bool valid;  // what state_valid says
    bool loads;  // what load_state does
};

template <typename T>
void poke(std::vector<uint8_t>& f, size_t at, T v) {
    std::memcpy(f.data() + at, &v, sizeof v);
}

TEST_F(StateFile, RefusedFilesLeaveTheBoardAsItWas) {
    const std::string good = test_files::temp_path("state_refusal_good.zv1");
    ASSERT_TRUE(m->save_state(good));
    Machine::Snapshot at_save;
    m->snapshot(at_save);
    const std::vector<uint8_t> bytes = read_bytes(good);
    ASSERT_EQ(bytes.size(), Machine::kStateFileBytes);
    const size_t dcs_block = kDcsAt + 4;

    const Refusal cases[] = {
        {"unchanged", [](auto&) {}, true, true},
        {"one byte short", [](auto& f) { f.pop_back(); }, false, false},
        {"one byte long", [](auto& f) { f.push_back(0); }, false, true},
        {"header only", [](auto& f) { f.resize(64); }, false, false},
        {"empty", [](auto& f) { f.clear(); }, false, false},
        {"wrong magic", [](auto& f) { f[7] = 'X'; }, false, false},
        {"version 3", [](auto& f) { poke<uint32_t>(f, 8, 3); }, false, false},
        {"second word 2", [](auto& f) { poke<uint32_t>(f, 12, 2); }, false, false},
        {"CPU record size", [](auto& f) { poke<uint32_t>(f, 16, 1617); }, false, false},
        {"RAM sizes are not compared",
         [](auto& f) {
             poke<uint32_t>(f, 20, 1);
             poke<uint32_t>(f, 24, 2);
         },
         true, true},
        {"reserved byte of the CPU record set: ignored, zero after the load",
         [](auto& f) { f[kCpuAt + offsetof(ZvCpu, reserved1)] = 0x5A; }, true, true},
        {"sound record size 13975", [&](auto& f) { poke<uint32_t>(f, kDcsAt, 13975); }, true, false},
        {"sound PC stack depth 17", [&](auto& f) { poke<int32_t>(f, dcs_block + 408, 17); }, true, false},
        {"sound padding not zero", [&](auto& f) { f[dcs_block + 13972] = 1; }, true, false},
        {"sound loop stack depth -1", [&](auto& f) { poke<int32_t>(f, dcs_block + 420, -1); }, true, false},
        {"ATA multiple count 3", [&](auto& f) { poke<uint32_t>(f, kIdeAt + 28, 3); }, true, false},
        {"ATA buffer position past the buffer", [&](auto& f) { poke<uint32_t>(f, kIdeAt + 36, 4097); }, true,
         false},
        {"cycles left beyond one scanline",
         [&](auto& f) { poke<int64_t>(f, kCpuAt + 1576, Machine::kScanlineCycles + 1); }, true, false},
        {"cycles left far in the past",
         [&](auto& f) { poke<int64_t>(f, kCpuAt + 1576, -(int64_t{1} << 40)); }, true, false},
        {"scanline 261", [](auto& f) { poke<int32_t>(f, 28, 261); }, true, false},
        {"scanline -1", [](auto& f) { poke<int32_t>(f, 28, -1); }, true, false},
        {"CPU a second ahead of the sound board",
         [&](auto& f) {
             uint64_t deadline;
             std::memcpy(&deadline, f.data() + kCpuAt + 1584, 8);
             poke<uint64_t>(f, kCpuAt + 1584, deadline + 100000000);
         },
         true, false},
    };
    Machine::Snapshot moved, after;
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> f = bytes;
        c.change(f);
        const std::string path = test_files::temp_path("state_refusal.zv1");
        write_bytes(path, f);
        EXPECT_EQ(Machine::state_valid(path), c.valid);

        // Move the board on, so a load has something to change.
        m->dcs.state.cycles += 7;
        m->ram2[100] ^= 0xFF;
        m->ram_written_outside();
        m->cpu.gpr[8] ^= 1;
        m->frame += 3;
        m->scanline = 17;
        m->snapshot(moved);

        testing::internal::CaptureStderr();
        std::string why;
        bool loaded = m->load_state(path, &why);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, c.loads) << why;
        m->snapshot(after);
        if (c.loads) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(diff(after, at_save), "");
        } else {
            EXPECT_EQ(said, "[state] " + path + " no es un savestate válido para esta versión\n");
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(diff(after, moved), "");
        }
        std::remove(path.c_str());
    }
    std::remove(good.c_str());

    // A missing file is refused without a word.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m->load_state("no-such-state.zv1"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(Machine::state_valid("no-such-state.zv1"));
}

TEST_F(StateFile, SavingIntoAMissingFolderLeavesNothingBehind) {
    const std::filesystem::path dir = test_files::fresh_dir("state_failed_saves");
    EXPECT_FALSE(m->save_state((dir / "no-such-folder" / "state.zv1").string()));
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));

    // A failed save leaves an existing file as it was, and nothing beside it.
    const std::string kept = (dir / "state_kept.zv1").string();
    write_bytes(kept, {1, 2, 3});
    {
        // Past a file-size limit, as on a full disk: the new file cannot be written.
        test_files::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(m->save_state(kept));
    }
    EXPECT_EQ(read_bytes(kept), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(test_files::temporaries(dir), std::vector<std::string>{});
    std::filesystem::remove_all(dir);
}

TEST_F(StateFile, LoadingKeepsTheOverlayWrittenSince) {
    const std::string path = test_files::temp_path("state_overlay.zv1");
    ASSERT_TRUE(m->save_state(path));
    std::vector<uint8_t> sector(512, 0x5A);
    ASSERT_TRUE(m->disk.write(30, sector.data()));
    auto overlay = m->disk.overlay;
    uint64_t generation = m->disk.generation;
    ASSERT_TRUE(m->load_state(path));
    EXPECT_TRUE(m->disk.overlay == overlay);
    EXPECT_EQ(m->disk.generation, generation);
    std::remove(path.c_str());
}

TEST_F(StateFile, AtaStateAfterAFailedReadSavesLoadsAndRestores) {
    // A read past the end after an earlier transfer leaves len 0 with pos
    // at 256: a state the device reaches in normal use.
    Ide& ide = m->ide;
    auto read_at = [&](uint32_t lba) {
        ide.cs0_write(2, 1);
        ide.cs0_write(3, lba & 0xFF);
        ide.cs0_write(4, (lba >> 8) & 0xFF);
        ide.cs0_write(5, (lba >> 16) & 0xFF);
        ide.cs0_write(6, 0xE0);
        ide.cs0_write(7, 0x20);
        for (int i = 0; i < 4 && ide.status == Ide::kBusy; ++i) ide.tick(Machine::kScanlineCycles);
    };
    read_at(0);
    for (int i = 0; i < 256; ++i) ide.cs0_read(0);
    read_at(m->disk.sector_count);
    ASSERT_EQ(ide.status, Ide::kReadyErr);
    ASSERT_EQ(ide.pos, 256u);
    ASSERT_EQ(ide.len, 0u);
    Machine::Snapshot snap;
    m->snapshot(snap);
    const std::string path = test_files::temp_path("state_ata_failed_read.zv1");
    ASSERT_TRUE(m->save_state(path));
    ide.reset();
    m->cpu.gpr[5] = 0x5555;
    std::string err;
    EXPECT_TRUE(m->load_state(path, &err)) << err;
    EXPECT_EQ(ide.pos, 256u);
    EXPECT_EQ(ide.status, Ide::kReadyErr);
    ide.reset();
    m->cpu.gpr[5] = 0x5555;
    m->restore(snap);
    Machine::Snapshot after;
    m->snapshot(after);
    EXPECT_EQ(diff(after, snap), "");
    std::remove(path.c_str());
}

// ---- snapshots and the disk overlay ----

class SnapshotOverlay : public ::testing::Test {
  protected:
    void SetUp() override { new_board(); }
    // One board per process: the one before goes first.
    void new_board() {
        m.reset();
        m = std::make_unique<Machine>();
        std::string err;
        ASSERT_TRUE(m->init(cart_paths(false), nullptr, &err)) << err;
    }
    void put(uint32_t lba, uint8_t fill) {
        std::vector<uint8_t> s(512, fill);
        ASSERT_TRUE(m->disk.write(lba, s.data()));
    }
    uint8_t at(uint32_t lba) { return m->disk.overlay.count(lba) ? m->disk.overlay[lba][0] : 0; }
    std::unique_ptr<Machine> m;
};

// A rollback abandons a timeline; writes after it must not be mistaken for
// the abandoned timeline's writes by the snapshots that still hold those.
TEST_F(SnapshotOverlay, RollbackNeverReusesAnOverlayGeneration) {
    Machine::Snapshot s1, s2, slot;
    put(20, 0xA1);
    m->snapshot(s1);
    put(20, 0xB2);
    m->snapshot(s2);
    m->snapshot(slot);

    m->restore(s1);  // roll back, then a different write
    EXPECT_EQ(at(20), 0xA1);
    put(20, 0xC3);

    // A reused snapshot takes the new overlay.
    m->snapshot(slot);
    ASSERT_EQ(slot.overlay.count(20), 1u);
    EXPECT_EQ(slot.overlay[20][0], 0xC3);

    // The abandoned timeline's snapshot puts its own sector back.
    m->restore(s2);
    EXPECT_EQ(at(20), 0xB2);
    m->restore(slot);
    EXPECT_EQ(at(20), 0xC3);
    m->restore(s1);
    EXPECT_EQ(at(20), 0xA1);
}

// Snapshots outlive the board that filled them, and their stamps came from
// that board's disk: a board that restores one, writes and captures again
// must hand out stamps past the snapshot's, or a capture into a snapshot
// that holds an equal stamp keeps its old overlay.
TEST_F(SnapshotOverlay, RestoreOnAnotherBoardMovesItsStampsPastTheSnapshots) {
    Machine::Snapshot s1, s3;
    put(20, 0xA1);
    m->snapshot(s1);
    put(20, 0xB2);
    put(21, 0xB2);
    m->snapshot(s3);
    ASSERT_EQ(s3.overlay_generation, s1.overlay_generation + 2);

    new_board();
    m->restore(s3);
    EXPECT_EQ(at(20), 0xB2);
    put(20, 0xC3);
    EXPECT_GT(m->disk.generation, s3.overlay_generation);
    m->snapshot(s1);  // the older snapshot, taken again

    m->restore(s3);
    EXPECT_EQ(at(20), 0xB2);
    m->restore(s1);
    EXPECT_EQ(at(20), 0xC3);
    EXPECT_EQ(at(21), 0xB2);
}

TEST_F(SnapshotOverlay, OverlayIsCopiedOnlyWhenItChanged) {
    Machine::Snapshot s;
    put(5, 0x11);
    m->snapshot(s);
    ASSERT_EQ(s.overlay_generation, m->disk.generation);
    s.overlay[5][1] = 0xEE;  // mark the copy
    m->snapshot(s);          // no write in between: the copy stays
    EXPECT_EQ(s.overlay[5][1], 0xEE);

    // Restoring while the disk is at the snapshot's generation leaves the
    // overlay and its dirty flag alone.
    m->disk.dirty = false;
    m->restore(s);
    EXPECT_EQ(m->disk.overlay[5][1], 0x11);
    EXPECT_FALSE(m->disk.dirty);

    // After a write the restore brings the copy back and marks it for writing.
    put(6, 0x22);
    m->disk.dirty = false;
    m->restore(s);
    EXPECT_EQ(m->disk.overlay.count(6), 0u);
    EXPECT_EQ(m->disk.overlay[5][1], 0xEE);
    EXPECT_TRUE(m->disk.dirty);
}

TEST_F(SnapshotOverlay, RestoringAnUnfilledSnapshotChangesNothing) {
    put(7, 0x33);
    m->cpu.gpr[4] = 0x1234;
    m->frame = 9;
    Machine::Snapshot before;
    m->snapshot(before);
    uint64_t gen = m->disk.generation;
    m->restore(Machine::Snapshot{});
    Machine::Snapshot after;
    m->snapshot(after);
    EXPECT_EQ(diff(after, before), "");
    EXPECT_EQ(m->disk.generation, gen);
    EXPECT_EQ(at(7), 0x33);
}

}  // namespace
