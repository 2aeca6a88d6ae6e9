// Instruction rules where the board's CPU is not what qemu's user mode
// shows (divide by zero, overflow, unaligned words, traps, reserved words)
// and the transfer rules (links, likely forms, slots, poll points). The
// expected values come from the CPU's documented rules.
#include "tests/board/cpu_harness.h"

namespace {

using namespace mips;

constexpr uint64_t kAllOnes = ~0ull;

// Lets a run end the same way whether or not the code raises an exception. Without one, the stop
// word after the code is reached; with one, the CPU goes to the vector and meets the stop word
// there. The harness hook throws at the stop word before that break is taken as an exception, so
// EPC and Cause still describe the tested code.
class CpuInsn : public CpuHarness {
  protected:
    // The base SetUp must come first: put_words stores through the CPU's memory path, which needs
    // the RAM pointers it installs.
    void SetUp() override {
        CpuHarness::SetUp();
        put_words(0x80000180, {kStopWord});  // any exception ends the run at the vector
        cpu.cp0[kCp0Epc] = 0;
    }
    // Zero serves as "no exception", which works because code runs from kCodeBase and a real EPC
    // is never 0. Clear EPC before a run whose result is read here, and keep EXL clear, since an
    // exception taken with EXL set does not write EPC.
    bool trapped() const { return cpu.cp0[kCp0Epc] != 0; }
    // Cause is not cleared between runs, so this may be the code of an earlier exception; check
    // EPC along with it.
    uint32_t exc_code() const { return (cpu.cp0[kCp0Cause] >> 2) & 31; }
};

struct AluCase {
    const char* name;
    // Immediate forms and shifts by a constant have no use for r9, so b is 0 in their rows.
    uint32_t word;  // r8 = a, r9 = b, result in r10 or HI/LO
    uint64_t a, b;
    uint64_t r10;
    // Chooses the result to check: HI and LO when true, r10 otherwise. The r10 value of a HI/LO
    // row is not looked at.
    bool hilo = false;
    uint64_t hi = 0, lo = 0;
};

// Quotients are cut toward zero and the remainder takes the dividend's sign: 7 / -2 gives LO -3
// and HI 1. Division by zero raises nothing: HI gets the dividend and LO gets -1, or 1 when a
// signed dividend is negative. Overflow wraps without an exception, and 32-bit results are
// sign-extended, so 0x7FFFFFFF + 1 becomes 0xFFFFFFFF80000000. Variable shifts use the count
// modulo 32 or 64: 3 shifted left by 33 gives 6.
TEST_F(CpuInsn, ArithmeticRules) {
    const AluCase cases[] = {
        {"div 7/-2", enc_r(kSpDiv, 8, 9, 0), 7, sext32(-2), 0, true, 1, sext32(-3)},
        {"div -7/2", enc_r(kSpDiv, 8, 9, 0), sext32(-7), 2, 0, true, sext32(-1), sext32(-3)},
        {"div 5/0", enc_r(kSpDiv, 8, 9, 0), 5, 0, 0, true, 5, kAllOnes},
        {"div -5/0", enc_r(kSpDiv, 8, 9, 0), sext32(-5), 0, 0, true, sext32(-5), 1},
        {"div min/-1", enc_r(kSpDiv, 8, 9, 0), sext32(0x80000000), sext32(-1), 0, true, 0,
         sext32(0x80000000)},
        {"div low halves", enc_r(kSpDiv, 8, 9, 0), 0x1234567800000010ull, 0xFFFFFFFF00000004ull, 0, true, 0,
         4},
        {"divu x/0", enc_r(kSpDivu, 8, 9, 0), 0x80000000, 0, 0, true, sext32(0x80000000), kAllOnes},
        {"ddiv min/-1", enc_r(kSpDdiv, 8, 9, 0), 1ull << 63, kAllOnes, 0, true, 0, 1ull << 63},
        {"ddiv -9/0", enc_r(kSpDdiv, 8, 9, 0), (uint64_t)-9, 0, 0, true, (uint64_t)-9, 1},
        {"ddiv 9/0", enc_r(kSpDdiv, 8, 9, 0), 9, 0, 0, true, 9, kAllOnes},
        {"ddivu x/0", enc_r(kSpDdivu, 8, 9, 0), 1ull << 63, 0, 0, true, 1ull << 63, kAllOnes},
        {"mult", enc_r(kSpMult, 8, 9, 0), 0x7FFFFFFF, 0x7FFFFFFF, 0, true, 0x3FFFFFFF, 1},
        {"multu", enc_r(kSpMultu, 8, 9, 0), 0xFFFFFFFF, 0xFFFFFFFF, 0, true, sext32(0xFFFFFFFE), 1},
        {"dmult", enc_r(kSpDmult, 8, 9, 0), kAllOnes, 5, 0, true, kAllOnes, (uint64_t)-5},
        {"dmultu", enc_r(kSpDmultu, 8, 9, 0), kAllOnes, kAllOnes, 0, true, kAllOnes - 1, 1},
        {"add overflows quietly", enc_r(kSpAdd, 8, 9, 10), 0x7FFFFFFF, 1, sext32(0x80000000)},
        {"addi overflows quietly", enc_i(kOpAddi, 8, 10, 1), 0x7FFFFFFF, 0, sext32(0x80000000)},
        {"sub overflows quietly", enc_r(kSpSub, 8, 9, 10), sext32(0x80000000), 1, 0x7FFFFFFF},
        {"dadd overflows quietly", enc_r(kSpDadd, 8, 9, 10), 0x7FFFFFFFFFFFFFFFull, 1, 1ull << 63},
        {"daddi overflows quietly", enc_i(kOpDaddi, 8, 10, 1), 0x7FFFFFFFFFFFFFFFull, 0, 1ull << 63},
        {"addu uses low halves", enc_r(kSpAddu, 8, 9, 10), 0x1234567800000001ull, 1, 2},
        {"sltiu sign-extends", enc_i(kOpSltiu, 8, 10, 0xFFFF), 5, 0, 1},
        {"lui sign-extends", enc_i(kOpLui, 0, 10, 0x8000), 0, 0, sext32(0x80000000)},
        {"sra of the low half", enc_r(kSpSra, 0, 8, 10, 4), 0x80000000, 0, sext32(0xF8000000)},
        {"srl of the low half", enc_r(kSpSrl, 0, 8, 10, 1), sext32(0x80000000), 0, 0x40000000},
        {"sll 0 sign-extends", enc_r(kSpSll, 0, 8, 10, 0), 0xFFFFFFFF, 0, kAllOnes},
        {"sllv mod 32", enc_r(kSpSllv, 9, 8, 10), 3, 33, 6},
        {"dsra32 by 32", enc_r(kSpDsra32, 0, 8, 10, 0), 1ull << 63, 0, sext32(0x80000000)},
        {"dsrlv mod 64", enc_r(kSpDsrlv, 9, 8, 10), 8, 65, 4},
        {"movz moves on zero", enc_r(kSpMovz, 8, 9, 10), 0x55, 0, 0x55},
        {"movn keeps on zero", enc_r(kSpMovn, 8, 9, 10), 0x55, 0, 0x77},
    };
    for (const AluCase& c : cases) {
        SCOPED_TRACE(c.name);
        cpu.gpr[8] = c.a;
        cpu.gpr[9] = c.b;
        // Marker values, so that a result register left unwritten is noticed. The movn row relies
        // on 0x77: its condition is false and r10 must keep it.
        cpu.gpr[10] = 0x77;
        cpu.hi = cpu.lo = 0x99;
        cpu.cp0[kCp0Epc] = 0;
        std::vector<uint32_t> code = {c.word};
        run_code(code);
        EXPECT_FALSE(trapped());
        if (c.hilo) {
            EXPECT_EQ(cpu.hi, c.hi);
            EXPECT_EQ(cpu.lo, c.lo);
        } else {
            EXPECT_EQ(cpu.gpr[10], c.r10);
        }
    }
}

// Each byte holds its own offset, so a little-endian result tells which addresses were read: LW at
// 0x102 takes 02 03 04 05 and gives 0x05040302. The SW at 0x115 puts DD CC BB AA across two words,
// which is why both are checked, with their untouched neighbours 14 and 19 1A 1B.
TEST_F(CpuInsn, UnalignedAddressesAreUsedAsTheyAre) {
    for (uint32_t i = 0; i < 64; ++i) ram1[0x100 + i] = (uint8_t)i;
    // Sets bit 31 of the word that LWL and LWR load, so the sign extension into the upper half can
    // be seen.
    ram1[0x123] = 0xF3;
    cpu.gpr[8] = 0xFFFFFFFF80000100ull;  // upper half takes no part in the address
    cpu.gpr[9] = 0xAABBCCDD;
    run_code({enc_i(kOpLw, 8, 10, 2), enc_i(kOpLh, 8, 11, 1), enc_i(kOpLd, 8, 12, 3),
              enc_i(kOpSw, 8, 9, 0x15), enc_i(kOpLwl, 8, 13, 0x23), enc_i(kOpLwr, 8, 13, 0x20)});
    EXPECT_FALSE(trapped());
    EXPECT_EQ(cpu.gpr[10], 0x05040302u);
    EXPECT_EQ(cpu.gpr[11], 0x0201u);
    EXPECT_EQ(cpu.gpr[12], 0x0A09080706050403ull);
    EXPECT_EQ(zv_lw(cpu, 0x80000114), 0xBBCCDD14u);
    EXPECT_EQ(zv_lw(cpu, 0x80000118), 0x1B1A19AAu);
    EXPECT_EQ(cpu.gpr[13], sext32(0xF3222120));  // LWL at 3 + LWR at 0: the whole word
}

// A load into r0 reads nothing into it: r0 stays zero for the next
// instruction, on both loops.
TEST_F(CpuInsn, LoadsIntoR0ReadButLeaveItZero) {
    const std::pair<const char*, uint32_t> loads[] = {{"lb", kOpLb},   {"lbu", kOpLbu}, {"lh", kOpLh},
                                                      {"lhu", kOpLhu}, {"lw", kOpLw},   {"lwu", kOpLwu},
                                                      {"ld", kOpLd}};
    // The lowest byte is 0xF1, so even a one-byte load fetches something other than zero, and a
    // write into r0 would show.
    for (uint32_t i = 0; i < 8; ++i) ram1[0x100 + i] = uint8_t(0xF1 + i);
    for (const auto& [name, op] : loads)
        for (bool ref : {false, true}) {
            SCOPED_TRACE(std::string(name) + (ref ? " (reference loop)" : ""));
            // Selects the loop that run_until uses; both must give the same answers.
            reference = ref;
            cpu.gpr[8] = 0xFFFFFFFF80000100ull;
            cpu.gpr[10] = cpu.gpr[11] = 0x77;
            cpu.cp0[kCp0Epc] = 0;
            // An instruction that reads r0 follows directly after each load, which catches a
            // loaded value that only lives for one step. r10 must go from 0x77 to 0, and r11 must
            // equal r8, because ADDU sign-extends the low half 0x80000100 back to the same 64
            // bits.
            run_code({enc_i(op, 8, 0, 0), enc_r(kSpOr, 0, 0, 10) /* or r10, r0, r0 */, enc_i(op, 8, 0, 0),
                      enc_r(kSpAddu, 0, 8, 11) /* addu r11, r0, r8 */});
            EXPECT_FALSE(trapped());
            EXPECT_EQ(cpu.gpr[0], 0u);
            EXPECT_EQ(cpu.gpr[10], 0u);
            EXPECT_EQ(cpu.gpr[11], cpu.gpr[8]);
        }
}

struct TrapCase {
    const char* name;
    // The register forms compare with r9, which the loop sets to 1.
    uint32_t word;  // compares r8 with r9 or with the immediate -1
    uint64_t a;
    bool traps;
};

TEST_F(CpuInsn, Traps) {
    // The immediate is sign-extended for the unsigned compares too, so 5 is below
    // 0xFFFFFFFFFFFFFFFF: tltiu traps and tgeiu does not. Comparisons use 64 bits, so 0xFFFFFFFF
    // is not equal to -1.
    auto ri = [](uint32_t rt) { return enc_i(kOpRegimm, 8, rt, 0xFFFF); };
    const TrapCase cases[] = {
        {"tge -1,1", enc_r(kSpTge, 8, 9, 0), kAllOnes, false},
        {"tgeu -1,1", enc_r(kSpTgeu, 8, 9, 0), kAllOnes, true},
        {"tlt -1,1", enc_r(kSpTlt, 8, 9, 0), kAllOnes, true},
        {"tltu -1,1", enc_r(kSpTltu, 8, 9, 0), kAllOnes, false},
        {"teq 1,1", enc_r(kSpTeq, 8, 9, 0), 1, true},
        {"teq -1,1", enc_r(kSpTeq, 8, 9, 0), kAllOnes, false},
        {"tne -1,1", enc_r(kSpTne, 8, 9, 0), kAllOnes, true},
        {"tgei -1,-1", ri(kRiTgei), kAllOnes, true},
        {"tgeiu 5,-1", ri(kRiTgeiu), 5, false},
        {"tlti -1,-1", ri(kRiTlti), kAllOnes, false},
        {"tltiu 5,-1", ri(kRiTltiu), 5, true},
        {"teqi -1,-1", ri(kRiTeqi), kAllOnes, true},
        {"teqi low half only", ri(kRiTeqi), 0xFFFFFFFF, false},
        {"tnei -1,-1", ri(kRiTnei), kAllOnes, false},
    };
    for (const TrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        cpu.gpr[8] = c.a;
        cpu.gpr[9] = 1;
        cpu.cp0[kCp0Epc] = 0;
        // A trap leaves EXL set. If it stayed, the next trap would not write EPC and trapped()
        // would report false.
        cpu.cp0[kCp0Status] = 0;
        run_code({c.word});
        EXPECT_EQ(trapped(), c.traps);
        if (c.traps) {
            EXPECT_EQ(exc_code(), kExcTrap);
            // EPC names the trapping instruction itself, sign-extended to 64 bits.
            EXPECT_EQ(cpu.cp0[kCp0Epc], sext32(kCodeBase));
        }
    }
}

TEST_F(CpuInsn, ReservedInstructions) {
    std::vector<uint32_t> words;
    // The reserved encodings of MIPS III, which the names' lists must hold too.
    const std::vector<uint32_t> ops = {18, 19, 28, 29, 30, 31, 50, 51, 54, 58, 59, 62};
    // Function codes of the SPECIAL group, whose primary opcode is 0, so the bare number is
    // already a whole instruction word. The rts list below picks the REGIMM operation through the
    // rt field.
    const std::vector<uint32_t> fns = {1, 5, 14, 21, 40, 41, 53, 55, 57, 61};
    const std::vector<uint32_t> rts = {4, 5, 6, 7, 13, 15, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    // Comparing vectors also compares order, so the lists in mips_opcodes.h have to stay in
    // ascending order like these.
    EXPECT_EQ(ops, std::vector<uint32_t>(std::begin(kOpReserved), std::end(kOpReserved)));
    EXPECT_EQ(fns, std::vector<uint32_t>(std::begin(kSpReserved), std::end(kSpReserved)));
    EXPECT_EQ(rts, std::vector<uint32_t>(std::begin(kRiReserved), std::end(kRiReserved)));
    for (uint32_t op : ops) words.push_back(op << 26);
    for (uint32_t fn : fns) words.push_back(fn);
    for (uint32_t rt : rts) words.push_back(enc_i(kOpRegimm, 0, rt, 0));
    for (uint32_t w : words) {
        SCOPED_TRACE(testing::Message() << std::hex << w);
        cpu.cp0[kCp0Epc] = 0;
        cpu.cp0[kCp0Status] = 0;
        run_code({w});
        EXPECT_EQ(exc_code(), kExcReserved);
        // The exception code alone could be left from the word before; EPC, cleared above, shows
        // that this word raised it.
        EXPECT_EQ(cpu.cp0[kCp0Epc], sext32(kCodeBase));
    }
    // Other COP0 forms, SYNC and CACHE do nothing.
    for (uint32_t w : {0x40400000u, 0x42000020u, 0x4280000Fu, 0x0000000Fu, 0xBD000000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << w);
        cpu.cp0[kCp0Epc] = 0;
        run_code({w});
        EXPECT_FALSE(trapped());
    }
}

TEST_F(CpuInsn, Cop0Moves) {
    // Builds a COP0 move: rs selects the operation, rt the general register and rd the CP0
    // register.
    auto cop0 = [](uint32_t rs, uint32_t rt, uint32_t rd) {
        return kOpCop0 << 26 | rs << 21 | rt << 16 | rd << 11;
    };
    cpu.gpr[8] = 0x123456789ABCDEF0ull;
    cpu.deadline = 1000;
    // Equal to the deadline, so zero cycles are executed at the start and the Random value can be
    // worked out from an instruction's place in the list.
    cpu.cycles_left = 1000;
    run_code({cop0(kCop0Dmtc0, 8, kCp0Epc), cop0(kCop0Dmfc0, 10, kCp0Epc), cop0(kCop0Mfc0, 11, kCp0Epc),
              cop0(kCop0Mtc0, 8, kCp0Context), cop0(kCop0Dmfc0, 12, kCp0Context),
              cop0(kCop0Mtc0, 0, kCp0Count), kNop, kNop, cop0(kCop0Mfc0, 13, kCp0Count),
              cop0(kCop0Mfc0, 14, kCp0Random)});
    EXPECT_EQ(cpu.gpr[10], 0x123456789ABCDEF0ull);       // DMTC0 / DMFC0 keep all 64 bits
    EXPECT_EQ(cpu.gpr[11], sext32(0x9ABCDEF0));          // MFC0 sign-extends the low half
    EXPECT_EQ(cpu.gpr[12], sext32(0x9ABCDEF0));          // MTC0 sign-extends before storing
    EXPECT_EQ(cpu.gpr[13], 1u);                          // four instructions after Count = 0
    // The reading instruction counts itself. Wired is 0 after the reset, so Random runs over 48
    // values and stands at 37 here.
    EXPECT_EQ(cpu.gpr[14], 47u - 10 % 48);               // ten executed
    EXPECT_EQ(cpu.cp0[kCp0Epc], 0x123456789ABCDEF0ull);  // the stop word came before any exception
}

// The hook lambda captures nothing, so it passes what it saw through these. g_hook_cpu points into
// the running fixture, and TearDown removes the hook before that object goes away.
uint32_t g_hook_target;
uint64_t g_hook_r10;
ZvCpu* g_hook_cpu;

TEST_F(CpuInsn, CallLinksBeforeTheSlotAndTheHookSeesTheTarget) {
    g_hook_target = 0;
    g_hook_cpu = &cpu;
    g_zv_call_hook = [](uint32_t target) {
        g_hook_target = target;
        g_hook_r10 = g_hook_cpu->gpr[10];
    };
    // Word 4 is the stop word that run_code appends, so the call lands directly on the end of the
    // run. The JAL field holds address bits 2 to 27; the top four bits come from the region the
    // code runs in.
    uint32_t target = kCodeBase + 16;
    run_code({kOpJal << 26 | ((target >> 2) & 0x3FFFFFF), enc_r(kSpOr, 31, 0, 10) /* or r10, r31, r0 */, kNop,
              kNop});
    EXPECT_EQ(cpu.gpr[10], sext32(kCodeBase + 8));
    EXPECT_EQ(g_hook_target, target);
    // The slot copies r31 to r10, so finding the link in r10 here shows that the slot had finished
    // when the hook was called.
    EXPECT_EQ(g_hook_r10, sext32(kCodeBase + 8));  // called after the slot ran
}

// r8 is 1, so neither branch is taken. A taken one would go to word 3, the stop word, and leave
// r11 at 0.
TEST_F(CpuInsn, LikelyAndPlainBranchesNotTaken) {
    const uint32_t inc10 = enc_i(kOpAddiu, 10, 10, 1), inc11 = enc_i(kOpAddiu, 11, 11, 1);
    cpu.gpr[8] = 1;
    run_code({enc_i(kOpBeql, 8, 0, 2), inc10, inc11});
    EXPECT_EQ(cpu.gpr[10], 0u);  // slot skipped
    EXPECT_EQ(cpu.gpr[11], 1u);
    // The first run leaves r11 at 1, which would spoil the counts of the second.
    cpu.gpr[10] = cpu.gpr[11] = 0;
    run_code({enc_i(kOpBeq, 8, 0, 2), inc10, inc11});
    EXPECT_EQ(cpu.gpr[10], 1u);  // slot ran, then straight on
    EXPECT_EQ(cpu.gpr[11], 1u);
}

TEST_F(CpuInsn, BranchAndLinkDecidesOnTheOldRegister) {
    cpu.gpr[31] = kAllOnes;
    run_code({enc_i(kOpRegimm, 31, kRiBltzal, 2) /* bltzal r31 */, kNop, enc_i(kOpAddiu, 11, 11, 1)});
    EXPECT_EQ(cpu.gpr[31], sext32(kCodeBase + 8));
    // The branch goes from byte 4 by 8 to the stop word at 12, past the addiu at 8.
    EXPECT_EQ(cpu.gpr[11], 0u);  // taken
}

TEST_F(CpuInsn, BranchInADelaySlotContinuesFromThePendingTarget) {
    const uint32_t inc10 = enc_i(kOpAddiu, 10, 10, 1), inc11 = enc_i(kOpAddiu, 11, 11, 1);
    // 0: beq -> 16; 4: beq (next = 16) -> 16 + 20 = 36; 16 runs as its slot.
    run_code(
        {enc_i(kOpBeq, 0, 0, 3), enc_i(kOpBeq, 0, 0, 5), inc11, inc11, inc10, inc11, inc11, inc11, inc11});
    EXPECT_EQ(cpu.gpr[10], 1u);
    // Counting the second branch from its own slot would give 8 + 20 = 28, and the increments at
    // 28 and 32 would leave r11 at 2.
    EXPECT_EQ(cpu.gpr[11], 0u);
    EXPECT_EQ(cpu.pc, kCodeBase + 36);  // the stop word after the code
}

TEST_F(CpuInsn, EventsRunOnlyAtPollPoints) {
    // A forward branch with the budget spent runs no event step.
    cpu.cycles_left = cpu.deadline = 3;
    // Ten instructions spend the budget of 3 well before the branch is reached.
    std::vector<uint32_t> code(10, kNop);
    code.push_back(enc_i(kOpBeq, 0, 0, 1));
    code.push_back(kNop);
    code.push_back(kNop);
    run_code(code);
    EXPECT_EQ(cpu.deadline, 3u);
    // The 14 instructions, stop word included, leave 3 - 14 = -11: the budget stays overdrawn.
    EXPECT_LT(cpu.cycles_left, 0);
    // A backward branch does, once, adding 6,496 cycles.
    cpu.cycles_left = cpu.deadline = 3;
    cpu.gpr[10] = 0;
    // Four instructions per pass, with the branch going back three words from its slot while r10
    // is below 8. The budget runs out in the first pass, and the added cycles far outlast the 33
    // instructions of the run, so the later backward branches add nothing more.
    run_code({enc_i(kOpAddiu, 10, 10, 1), enc_i(kOpSltiu, 10, 11, 8), enc_i(kOpBne, 11, 0, 0xFFFD), kNop});
    EXPECT_EQ(cpu.gpr[10], 8u);
    EXPECT_EQ(cpu.deadline, 3u + 6496);
    EXPECT_EQ(zv_executed(cpu), 8u * 4 + 1);  // every instruction one cycle, the stop word too
}

}  // namespace
