// Code in RAM changed by the guest and then put back by a snapshot restore:
// after the restore the board runs the restored code, on the decoded
// interpreter as on the plain reference loop.
#include <cstring>

#include "tests/board/cpu_harness.h"
#include "tests/board/lockstep_board.h"

namespace {

using namespace mips;

constexpr uint32_t kRoutine = 0x80004000, kFlag = 0x100, kRomCopy = 0x200;  // RAM1 and ROM offsets
                                                                            // mfc0 r7, Cause

uint32_t jump(uint32_t op, uint32_t va) {
    return op << 26 | ((va >> 2) & 0x3FFFFFF);
}

// The boot program: copies a routine (r2 += 1; return) into RAM, then
// calls it once a frame; when the host sets the flag it patches the routine
// to add 100 instead.
std::vector<uint8_t> program() {
    std::vector<uint32_t> w = {
        enc_i(kOpLui, 0, 4, kRoutine >> 16),
        enc_i(kOpOri, 4, 4, kRoutine & 0xFFFF),  // r4 = routine
        enc_i(kOpLui, 0, 5, 0xBFC0),
        enc_i(kOpOri, 5, 5, kRomCopy),  // r5 = its words in ROM
        enc_i(kOpLw, 5, 8, 0),
        enc_i(kOpSw, 4, 8, 0),
        enc_i(kOpLw, 5, 8, 4),
        enc_i(kOpSw, 4, 8, 4),
        enc_i(kOpLw, 5, 8, 8),
        enc_i(kOpSw, 4, 8, 8),
        enc_i(kOpLui, 0, 6, 0x8000),
        enc_i(kOpOri, 6, 6, kFlag),  // 10, 11: r6 = flag
    };
    const uint32_t main = uint32_t(w.size());
    w.reserve(64);                          // (one growth, which GCC's bounds check follows)
    w.push_back(enc_r(kSpJalr, 4, 0, 31));  // jalr r4: call the routine
    w.push_back(kNop);
    const std::vector<uint32_t> wait = lockstep::wait_vblank();
    w.insert(w.end(), wait.begin(), wait.end());
    w.insert(w.end(), {
                          enc_i(kOpLw, 6, 8, 0),  // flag set?
                          enc_i(kOpBeq, 8, 0, 5),
                          kNop,
                          enc_i(kOpLui, 0, 9, 0x2442),  // r9 = addiu r2, r2, 100
                          enc_i(kOpOri, 9, 9, 100),
                          enc_i(kOpSw, 4, 9, 0),  // patch the routine
                          enc_i(kOpSw, 6, 0, 0),  // clear the flag
                          jump(kOpJ, 0xBFC00000 + 4 * main),
                          kNop,
                      });
    std::vector<uint8_t> rom(Machine::kRomSize);
    std::memcpy(rom.data(), w.data(), w.size() * 4);
    const uint32_t routine[] = {enc_i(kOpAddiu, 2, 2, 1), enc_r(kSpJr, 31, 0, 0), kNop};
    std::memcpy(rom.data() + kRomCopy, routine, sizeof routine);
    return rom;
}

// r2 at every frame; a snapshot at frame 3, the routine patched after
// frame 5, the snapshot restored at frame 8.
std::vector<uint64_t> run(const std::string& rom, bool reference) {
    std::vector<uint64_t> r2;
    lockstep::run_board(rom, reference, {14, 3, 8, [&](int n, Machine& m) {
                                             r2.push_back(m.cpu.gpr[2]);
                                             if (n == 5) {
                                                 m.ram1[kFlag] = 1;
                                                 m.ram_written_outside();
                                             }
                                         }});
    return r2;
}

TEST(LockstepRestore, RestoredCodeRunsAfterARestore) {
    std::string rom = (test_files::scratch_dir() / "lockstep_restore.bin").string();
    ASSERT_TRUE(test_files::write_file(rom, program()));
    std::vector<uint64_t> dec = run(rom, false), ref = run(rom, true);
    EXPECT_EQ(dec, ref);

    ASSERT_EQ(dec.size(), 14u);
    // Patched after frame 5: +100 a frame; frame 8 restores frame 3's board
    // (r2 and the routine), which adds 1 a frame again from there.
    EXPECT_EQ(dec[6] - dec[5], 100u);
    EXPECT_EQ(dec[8], dec[2] + 1);
    for (size_t i = 9; i < dec.size(); ++i) EXPECT_EQ(dec[i] - dec[i - 1], 1u) << i;
}

}  // namespace
