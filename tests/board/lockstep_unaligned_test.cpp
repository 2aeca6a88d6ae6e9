// Loads and stores of every size at addresses that are not aligned to it,
// on page 0 (whose translation is direct unless the TLB maps it) and at
// the edges of pages, with the software TLB just emptied: the access
// reaches the bytes at the address as given, on the decoded interpreter as
// on the plain reference loop, and never a host fault.
#include <cstring>

#include "tests/board/lockstep_board.h"
#include "tests/board/lockstep_harness.h"

namespace {

using namespace mips;
using namespace lockstep;

class LockstepUnaligned : public Lockstep {
  protected:
    void SetUp() override {
        Lockstep::SetUp();
        used = 0x8000;
    }
};

constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) {
    return kOpCop0 << 26 | kCop0Mtc0 << 21 | rt << 16 | rd << 11;
}
constexpr uint32_t kTlbwi = kOpCop0 << 26 | 1u << 25 | kCop0Tlbwi;

// Writes TLB entry 5 (global, 4 KB pages) and so empties the software TLB.
std::vector<uint32_t> tlb_write(uint32_t entry_hi, uint32_t pa_even, uint32_t pa_odd) {
    const uint32_t lo0 = (pa_even >> 12) << 6 | 7, lo1 = (pa_odd >> 12) << 6 | 7;
    return {enc_i(kOpOri, 0, 8, 5),
            mtc0(8, kCp0Index),
            enc_i(kOpLui, 0, 8, entry_hi >> 16),
            mtc0(8, kCp0EntryHi),
            enc_i(kOpOri, 0, 8, lo0),
            mtc0(8, kCp0EntryLo0),
            enc_i(kOpOri, 0, 8, lo1),
            mtc0(8, kCp0EntryLo1),
            mtc0(0, kCp0PageMask),
            kTlbwi};
}

struct When {
    const char* what;
    std::vector<uint32_t> words;  // run before the access
    uint32_t page0;               // where virtual page 0 lies
};

const uint32_t kLoadPage0 = enc_i(kOpLw, 0, 9, 0);  // lw r9, 0(r0): enters page 0

const When kWhen[] = {
    {"after a reset", {}, 0},
    {"with page 0 entered", {kLoadPage0}, 0},
    {"after a TLB write elsewhere",
     [] {
         std::vector<uint32_t> w = {kLoadPage0};
         auto t = tlb_write(0x00400000, 0x5000, 0x6000);
         w.insert(w.end(), t.begin(), t.end());
         return w;
     }(),
     0},
    {"after a TLB write that maps page 0",
     [] {
         std::vector<uint32_t> w = {kLoadPage0};
         auto t = tlb_write(0, 0x3000, 0x4000);
         w.insert(w.end(), t.begin(), t.end());
         return w;
     }(),
     0x3000},
};

struct Access {
    const char* name;
    uint32_t op;
    int load_size;  // the plain loads: bytes read (negative: sign-extended), else 0
};

const Access kAccesses[] = {
    {"lb", kOpLb, -1},  {"lh", kOpLh, -2},  {"lhu", kOpLhu, 2}, {"lw", kOpLw, -4},  {"lwu", kOpLwu, 4},
    {"ld", kOpLd, 8},   {"ll", kOpLl, -4},  {"lld", kOpLld, 8}, {"lwl", kOpLwl, 0}, {"lwr", kOpLwr, 0},
    {"ldl", kOpLdl, 0}, {"ldr", kOpLdr, 0}, {"sb", kOpSb, 0},   {"sh", kOpSh, 0},   {"sw", kOpSw, 0},
    {"sd", kOpSd, 0},   {"swl", kOpSwl, 0}, {"swr", kOpSwr, 0}, {"sdl", kOpSdl, 0}, {"sdr", kOpSdr, 0},
    {"sc", kOpSc, 0},   {"scd", kOpScd, 0},
};

// Page 0's first addresses, and the first and last bytes of pages 0, 2
// and 3 (page 1 holds the code).
const uint32_t kAddresses[] = {1, 2, 3, 5, 6, 7, 0xFFD, 0xFFE, 0xFFF, 0x2FFF, 0x3000, 0x3001, 0x3003, 0x3FFF};

constexpr uint64_t kValue = 0x8877665544332211ull;  // r10, stored

TEST_F(LockstepUnaligned, AccessesOfEverySizeAtPageZeroAndPageEdges) {
    for (const When& when : kWhen) {
        for (const Access& a : kAccesses) {
            for (uint32_t va : kAddresses) {
                SCOPED_TRACE(std::string(when.what) + ": " + a.name + " at " + std::to_string(va));
                const Outcome o = both([&] {
                    for (uint32_t pa = 0; pa < 0x8000; ++pa) ram1[pa] = uint8_t(pa * 37 + 11);
                    // Two words first, for the stores that reach the code's
                    // first bytes.
                    std::vector<uint32_t> w = {kNop, kNop};
                    w.insert(w.end(), when.words.begin(), when.words.end());
                    w.push_back(enc_i(a.op, 0, 10, va));  // the access, base r0
                    w.push_back(kStopWord);
                    put_words(kCodeBase, w);
                    put_words(0x80000180, {kStopWord});  // any exception ends the run
                    cpu.gpr[10] = kValue;
                });
                if (a.load_size == 0) continue;
                // The bytes at the address as given (pages 0 and 1 may be
                // mapped).
                const uint32_t pa = va < 0x2000 ? when.page0 + va : va;
                const int n = a.load_size < 0 ? -a.load_size : a.load_size;
                uint64_t v = 0;
                for (int i = 0; i < n; ++i) v |= uint64_t(o.ram1[pa + uint32_t(i)]) << (8 * i);
                if (a.load_size < 0 && n < 8) v = uint64_t(int64_t(v << (64 - 8 * n)) >> (64 - 8 * n));
                EXPECT_EQ(o.cpu.gpr[10], v);
            }
        }
    }
}

// A board whose program writes a TLB entry and then reads and writes at
// addresses 1, 3 and 5 once a frame, its state restored from a snapshot
// halfway: it runs on (the decoded interpreter as the reference loop),
// each load giving the bytes at its address.
std::vector<uint8_t> board_program() {
    std::vector<uint32_t> w = tlb_write(0x00400000, 0x5000, 0x6000);
    const uint32_t loop = uint32_t(w.size());
    const uint32_t body[] = {
        kTlbwi,  // empties the software TLB again
        enc_i(kOpAddiu, 13, 13, 0x1357),
        enc_r(kSpDsll32, 0, 13, 14, 0),
        enc_r(kSpOr, 14, 13, 14),  // r14 = r13 in both halves
        enc_i(kOpSw, 0, 13, 1),
        enc_i(kOpSd, 0, 14, 5),
        kTlbwi,
        enc_i(kOpLh, 0, 10, 1),
        enc_i(kOpLw, 0, 11, 1),
        enc_i(kOpLd, 0, 12, 3),
    };
    w.insert(w.end(), std::begin(body), std::end(body));
    const std::vector<uint32_t> wait = wait_vblank();
    w.insert(w.end(), wait.begin(), wait.end());
    w.push_back(kOpJ << 26 | (((0xBFC00000u + 4 * loop) >> 2) & 0x3FFFFFF));
    w.push_back(kNop);
    std::vector<uint8_t> rom(Machine::kRomSize);
    std::memcpy(rom.data(), w.data(), w.size() * 4);
    return rom;
}

struct FrameRecord {
    uint64_t r10, r11, r12;
    uint8_t ram[16];  // RAM1's first bytes
    bool operator==(const FrameRecord&) const = default;
};

std::vector<FrameRecord> run_frames(const std::string& rom, bool reference) {
    std::vector<FrameRecord> frames;
    run_board(rom, reference, {8, 3, 5, [&](int, Machine& m) {
                                   FrameRecord r{m.cpu.gpr[10], m.cpu.gpr[11], m.cpu.gpr[12], {}};
                                   std::memcpy(r.ram, m.ram1.data(), sizeof r.ram);
                                   frames.push_back(r);
                               }});
    return frames;
}

TEST(LockstepUnalignedBoard, TlbWriteThenHalfwordAtAddressOne) {
    const std::string rom = (test_files::scratch_dir() / "lockstep_unaligned.bin").string();
    ASSERT_TRUE(test_files::write_file(rom, board_program()));
    const std::vector<FrameRecord> dec = run_frames(rom, false), ref = run_frames(rom, true);
    ASSERT_EQ(dec.size(), 8u);
    EXPECT_TRUE(dec == ref);
    for (const FrameRecord& r : dec) {
        // The loads at 1 and 3 give the bytes there.
        uint16_t h;
        uint32_t w;
        uint64_t d;
        std::memcpy(&h, r.ram + 1, 2);
        std::memcpy(&w, r.ram + 1, 4);
        std::memcpy(&d, r.ram + 3, 8);
        EXPECT_EQ(r.r10, uint64_t(int64_t(int16_t(h))));
        EXPECT_EQ(r.r11, uint64_t(int64_t(int32_t(w))));
        EXPECT_EQ(r.r12, d);
        EXPECT_NE(w, 0u);
    }
}

}  // namespace
