// FPU rules where the reference programs under qemu cannot serve: qemu uses
// the MIPS NaN encodings, saturates invalid conversions to the largest
// positive integer, applies the rounding mode to arithmetic, raises reserved
// instructions for forms this FPU ignores, reports another implementation
// register and keeps other FCSR bits. These tables come from the FPU's own
// rules, with x86-64 SSE as the host whose NaN behaviour the FPU reproduces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/cpu.h"
#include "board/cpu_fpu.h"
#include "board/cpu_mem.h"
#include "board/mips_opcodes.h"

namespace {

using namespace mips;

// The table cases name a format by these short aliases, and the value goes into the rs slot of the
// instruction word, where COP1 arithmetic keeps its format.
enum Fmt : uint32_t { S = kCop1FmtS, D = kCop1FmtD, W = kCop1FmtW, L = kCop1FmtL };

// Packs the fields from bit 26 down to bit 0 without masking them. A register number above 31 or a
// funct above 63 would spill into the neighbouring field and test another instruction.
constexpr uint32_t cop1(uint32_t rs, uint32_t ft, uint32_t fs, uint32_t fd, uint32_t funct) {
    return kOpCop1 << 26 | rs << 21 | ft << 16 | fs << 11 | fd << 6 | funct;
}
// Register moves carry the general register in the ft slot and leave fd and funct zero, so
// move(kCop1Mtc1, 8, 1) copies from general register 8 to f1.
constexpr uint32_t move(uint32_t rs, uint32_t rt, uint32_t fs) {
    return cop1(rs, rt, fs, 0, 0);
}

constexpr uint64_t kOneD = 0x3FF0000000000000ull;
constexpr uint32_t kOneS = 0x3F800000u;

// Every test starts from a new CPU with FR=1; tests of the paired register file call fr(false)
// themselves, and may switch halfway.
class FpuTest : public ::testing::Test {
  protected:
    // The braces matter: several tests expect a register they have not written to read as zero.
    ZvCpu cpu{};

    void SetUp() override { fr(true); }

    // Replaces the whole Status register, so any other Status bit is cleared too. The FPU
    // registers keep their contents, which lets a test look at the same cells through both views.
    void fr(bool on) { cpu.cp0[kCp0Status] = on ? kStatusFR : 0; }

    // A failed ASSERT returns from this helper alone, not from the calling test, so the checks
    // after it still run. It is a void function because ASSERT macros cannot be used in one that
    // returns a value, such as op_d.
    void exec(uint32_t word) { ASSERT_TRUE(zv_fpu_cop1(cpu, word)); }

    // Runs fmt.op fd=f0, fs=f2, ft=f4 with FR=1 and 64-bit operands.
    uint64_t op_d(uint32_t fmt, uint32_t funct, uint64_t a, uint64_t b = 0) {
        cpu.fpr[2] = a;
        cpu.fpr[4] = b;
        // The fill pattern shows how much an operation wrote: a 32-bit result leaves 0x55555555 in
        // the high half, and callers expecting one mask it away.
        cpu.fpr[0] = 0x5555555555555555ull;
        exec(cop1(fmt, 4, 2, 0, funct));
        return cpu.fpr[0];
    }
    // The same with 32-bit operands; returns the low half of f0.
    uint32_t op_s(uint32_t fmt, uint32_t funct, uint32_t a, uint32_t b = 0) {
        // The cast drops the high half, which still holds the fill pattern of op_d after a 32-bit
        // result.
        return (uint32_t)op_d(fmt, funct, a, b);
    }
};

// ---- register files ----

TEST_F(FpuTest, Fr0PairsEvenAndOddRegistersInOneCell) {
    fr(false);
    cpu.fpr[0] = 0x1111111122222222ull;
    cpu.gpr[8] = 0xFFFFFFFFCAFEF00Dull;
    exec(move(kCop1Mtc1, 8, 1));  // f1 is the high half of cell 0
    // Only the low 32 bits of the general register travel, and the low half of the cell, which is
    // f0, must survive.
    EXPECT_EQ(cpu.fpr[0], 0xCAFEF00D22222222ull);
    // With FR=0 the odd cells are not used at all; a value here would mean f1 was written as a
    // register of its own.
    EXPECT_EQ(cpu.fpr[1], 0u);

    exec(move(kCop1Dmfc1, 9, 1));  // odd numbers round down for 64-bit views
    EXPECT_EQ(cpu.gpr[9], 0xCAFEF00D22222222ull);
    exec(move(kCop1Mfc1, 10, 1));
    EXPECT_EQ(cpu.gpr[10], 0xFFFFFFFFCAFEF00Dull);  // sign-extended
    exec(move(kCop1Mfc1, 11, 0));
    // Bit 31 of 0x22222222 is clear, so sign extension leaves the upper half zero, unlike the read
    // of f1 before it.
    EXPECT_EQ(cpu.gpr[11], 0x22222222u);

    cpu.gpr[12] = 0x0123456789ABCDEFull;
    // A 64-bit move to f3 rounds down to cell 2 and fills both halves.
    exec(move(kCop1Dmtc1, 12, 3));
    EXPECT_EQ(cpu.fpr[2], 0x0123456789ABCDEFull);
    EXPECT_EQ(cpu.fpr[3], 0u);
}

TEST_F(FpuTest, Fr1KeepsTheHighHalfOnA32BitWrite) {
    cpu.fpr[1] = 0xAAAAAAAABBBBBBBBull;
    cpu.gpr[8] = 0x12345678;
    // With FR=1, f1 is cell 1 itself, and a 32-bit move replaces its low half without clearing the
    // high one.
    exec(move(kCop1Mtc1, 8, 1));
    EXPECT_EQ(cpu.fpr[1], 0xAAAAAAAA12345678ull);
    EXPECT_EQ(cpu.fpr[0], 0u);
    exec(move(kCop1Dmfc1, 9, 1));
    EXPECT_EQ(cpu.gpr[9], 0xAAAAAAAA12345678ull);
    exec(move(kCop1Mfc1, 0, 1));  // moves to r0 are dropped
    exec(move(kCop1Dmfc1, 0, 1));
    EXPECT_EQ(cpu.gpr[0], 0u);

    // The accessors follow the same views as the instructions. Here f5 is the low half of cell 5,
    // and -2.0f has the bits 0xC0000000.
    set_fs(cpu, 5, -2.0f);
    EXPECT_EQ(cpu.fpr[5], 0xC0000000u);
    fr(false);
    // After the switch to FR=0 the same number 5 means the high half of cell 4, so 1.0f lands in
    // bits 32 to 63.
    set_fw(cpu, 5, 0x3F800000u);
    EXPECT_EQ(cpu.fpr[4], 0x3F80000000000000ull);
}

TEST_F(FpuTest, Fr0SingleArithmeticOnOddRegistersUsesHighHalves) {
    fr(false);
    // The low half is f2 and holds junk, so an addition that read the wrong half could not give
    // the right sum.
    cpu.fpr[2] = (uint64_t)0x40400000u << 32 | 0x77777777u;  // f3 = 3.0
    cpu.fpr[4] = (uint64_t)0x3F800000u << 32;                // f5 = 1.0
    cpu.fpr[0] = 0x0000000099999999ull;
    // 3.0 + 1.0 = 4.0, or 0x40800000, goes to the high half of cell 0, while f0 in the low half
    // keeps 0x99999999.
    exec(cop1(S, 5, 3, 1, kFpuAdd));  // add.s f1, f3, f5
    EXPECT_EQ(cpu.fpr[0], 0x4080000099999999ull);
    // A double on odd numbers is the even cell: add.d f7, f3, f5 writes cell 6.
    cpu.fpr[2] = kOneD;
    cpu.fpr[4] = kOneD;
    // Operands 5 and 3 round down to cells 4 and 2, so this is 1.0 + 1.0 = 2.0, written to cell 6
    // and not to cell 7.
    exec(cop1(D, 5, 3, 7, kFpuAdd));
    EXPECT_EQ(cpu.fpr[6], 0x4000000000000000ull);
    EXPECT_EQ(cpu.fpr[7], 0u);
}

TEST_F(FpuTest, LoadsAndStoresUseTheRegisterViews) {
    // Guest memory is a local buffer for the length of this test. The checks are all EXPECT,
    // because an ASSERT would return before g_ram1 is restored and leave it pointing at a freed
    // vector.
    std::vector<uint8_t> ram(kRam1Size);
    uint8_t* saved = g_ram1;
    g_ram1 = ram.data();
    const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    std::memcpy(&ram[0x1000], bytes, 8);

    fr(false);
    // Memory is little-endian: bytes 05 06 07 08 form 0x08070605, which goes to f3, the high half
    // of cell 2.
    EXPECT_TRUE(zv_fpu_lwc1(cpu, 3, 0x80001004));
    EXPECT_EQ(cpu.fpr[2], 0x0807060500000000ull);
    EXPECT_TRUE(zv_fpu_ldc1(cpu, 5, 0x80001000));
    EXPECT_EQ(cpu.fpr[4], 0x0807060504030201ull);
    // Address 0xA0001010 is the uncached view of the same memory, so the bytes appear at offset
    // 0x1010.
    EXPECT_TRUE(zv_fpu_swc1(cpu, 5, 0xA0001010));  // high half of cell 4
    EXPECT_EQ(ram[0x1010], 0x05);
    EXPECT_EQ(ram[0x1013], 0x08);

    fr(true);
    cpu.fpr[5] = 0xDEADBEEF00C0FFEEull;
    // With FR=1 an odd number is a full 64-bit register, so this stores cell 5 and not cell 4.
    EXPECT_TRUE(zv_fpu_sdc1(cpu, 5, 0x80001020));
    uint64_t back;
    std::memcpy(&back, &ram[0x1020], 8);
    EXPECT_EQ(back, 0xDEADBEEF00C0FFEEull);
    // The load replaces the low half with 0x04030201 and keeps 0xDEADBEEF above it, as a 32-bit
    // move does.
    EXPECT_TRUE(zv_fpu_lwc1(cpu, 5, 0x80001000));
    EXPECT_EQ(cpu.fpr[5], 0xDEADBEEF04030201ull);
    // Must come before ram goes out of scope, since later tests in the process share the global
    // pointer.
    g_ram1 = saved;
}

// ---- control registers ----

TEST_F(FpuTest, ImplementationRegisterAndOtherControlRegisters) {
    // Sets the condition bit, bit 23, and rounding mode 3, so that the read of register 31 has
    // something to return.
    cpu.fcsr = 0x00800003;
    for (uint32_t reg : {0u, 1u, 25u, 26u, 28u, 30u, 31u}) {
        // The seed shows that reading an unimplemented control register writes zero, instead of
        // leaving the general register as it was.
        cpu.gpr[8] = 0x1234;
        exec(move(kCop1Cfc1, 8, reg));
        uint64_t expect = reg == 0 ? 0xA00 : reg == 31 ? 0x00800003 : 0;
        EXPECT_EQ(cpu.gpr[8], expect) << "control register " << reg;
    }
    exec(move(kCop1Cfc1, 0, 0));  // r0 stays zero
    EXPECT_EQ(cpu.gpr[0], 0u);
}

TEST_F(FpuTest, Ctc1KeepsOnlyTheWritableBitsOfFcsr) {
    cpu.gpr[8] = 0xFFFFFFFF;
    exec(move(kCop1Ctc1, 8, 31));
    // The mask 0x0183FFFF keeps bits 0 to 17, 23 and 24.
    EXPECT_EQ(cpu.fcsr, 0x183FFFFu);
    exec(move(kCop1Cfc1, 9, 31));
    EXPECT_EQ(cpu.gpr[9], 0x183FFFFu);
    cpu.gpr[8] = 0x00040000;  // bits 18..22 and 25..31 are not kept
    exec(move(kCop1Ctc1, 8, 31));
    // The previous value had all the writable bits set, so zero also proves that a write replaces
    // the register and does not merge into it.
    EXPECT_EQ(cpu.fcsr, 0u);
    // The value 3 would show up as a rounding mode if a write to one of these registers reached
    // FCSR.
    cpu.gpr[8] = 3;
    for (uint32_t reg : {0u, 25u, 26u, 28u}) exec(move(kCop1Ctc1, 8, reg));
    EXPECT_EQ(cpu.fcsr, 0u);
}

TEST_F(FpuTest, ArithmeticNeverTouchesFlagsOrCause) {
    cpu.fcsr = 0x00000F80;       // enables set: still no exception and no cause bit
    op_d(D, kFpuDiv, kOneD, 0);  // division by zero
    op_d(D, kFpuMul, 0x7FEFFFFFFFFFFFFFull, 0x4000000000000000ull);  // overflow
    op_d(D, kFpuSqrt, 0xBFF0000000000000ull);                        // invalid
    op_d(D, kFpuCvtW, 0x41E6000000000000ull);                        // out of range
    // Adding 8 to the condition selects the signalling form. The comparison is false for a NaN, so
    // the condition bit stays clear and FCSR as a whole can be compared.
    op_s(S, kFpuCmp + 8 + 2, 0x7FC00000u, kOneS);                    // signalling compare on a NaN
    EXPECT_EQ(cpu.fcsr, 0x00000F80u);
}

// ---- NaN results ----

TEST_F(FpuTest, NanResultsFollowTheHostRules) {
    struct Case {
        uint32_t fmt, funct;
        uint64_t a, b, expect;
    };
    // The default NaN of the host has the sign bit set, the quiet bit set and an empty payload.
    constexpr uint64_t kNanD = 0xFFF8000000000000ull;
    constexpr uint64_t kNanS = 0xFFC00000u;
    // Quieting sets the top mantissa bit: 0x7FF0000000000001 becomes 0x7FF8000000000001. Format
    // conversion shifts the payload by 29 bits, so bit 29 of a double becomes bit 0 of a single:
    // 0x7FF0000020000000 gives 0x7FC00001.
    const Case cases[] = {
        // invalid operations give the negative default NaN
        {D, kFpuDiv, 0, 0, kNanD},
        {D, kFpuSub, 0x7FF0000000000000ull, 0x7FF0000000000000ull, kNanD},
        {D, kFpuAdd, 0x7FF0000000000000ull, 0xFFF0000000000000ull, kNanD},
        {D, kFpuMul, 0, 0xFFF0000000000000ull, kNanD},
        {D, kFpuSqrt, 0xBFF0000000000000ull, 0, kNanD},
        {D, kFpuSqrt, 0x8000000000000000ull, 0, 0x8000000000000000ull},  // sqrt(-0) = -0
        {S, kFpuDiv, 0, 0, kNanS},
        {S, kFpuSqrt, 0xBF800000u, 0, kNanS},
        {S, kFpuMul, 0x7F800000u, 0, kNanS},
        // a NaN operand comes back quieted with its payload; fs wins over ft
        {D, kFpuAdd, 0x7FF0000000000001ull, kOneD, 0x7FF8000000000001ull},
        {D, kFpuMul, kOneD, 0xFFF4000000000000ull, 0xFFFC000000000000ull},
        {D, kFpuSub, 0x7FF8000000000123ull, 0x7FF8000000000456ull, 0x7FF8000000000123ull},
        {D, kFpuDiv, 0x7FF0000000000002ull, 0xFFF8000000000456ull, 0x7FF8000000000002ull},
        {D, kFpuSqrt, 0xFFF0000000000005ull, 0, 0xFFF8000000000005ull},
        {S, kFpuAdd, 0x7F800001u, kOneS, 0x7FC00001u},
        {S, kFpuDiv, 0x7FC00010u, 0x7FC00020u, 0x7FC00010u},
        // NaN through format conversions keeps the top of its payload
        {D, kFpuCvtS, 0x7FF0000020000000ull, 0, 0x7FC00001u},
        {D, kFpuCvtS, 0xFFFFFFFFFFFFFFFFull, 0, 0xFFFFFFFFu},
        {S, kFpuCvtD, 0x7F800001u, 0, 0x7FF8000020000000ull},
        {S, kFpuCvtD, 0xFFC00000u, 0, kNanD},
        // ABS, NEG and MOV only touch the sign bit
        {D, kFpuAbs, 0xFFF0000000000001ull, 0, 0x7FF0000000000001ull},
        {D, kFpuNeg, 0x7FF0000000000001ull, 0, 0xFFF0000000000001ull},
        {S, kFpuMov, 0x7F800001u, 0, 0x7F800001u},
        {S, kFpuNeg, 0xFFC00000u, 0, 0x7FC00000u},
    };
    for (const Case& c : cases) {
        // Decides whether all 64 bits of f0 belong to the result. A double source gives a wide
        // result except through CVT.S, and a single source gives one only through CVT.D.
        bool wide_result = (c.fmt == D && c.funct != kFpuCvtS) || (c.fmt == S && c.funct == kFpuCvtD);
        uint64_t got = op_d(c.fmt, c.funct, c.a, c.b);
        if (!wide_result) got &= 0xFFFFFFFFu;
        EXPECT_EQ(got, c.expect) << std::hex << "fmt " << c.fmt << " funct " << c.funct << " a " << c.a
                                 << " b " << c.b;
    }
}

// ---- conversions to integer ----

TEST_F(FpuTest, InvalidAndOutOfRangeConversionsGiveTheSignBitAlone) {
    struct Case {
        uint32_t fmt, funct;
        uint64_t in;
        uint64_t expect;
    };
    constexpr uint64_t kW = 0x80000000u, kL = 0x8000000000000000ull;
    // The answer for an invalid input has the same bits as a valid -2^31 or -2^63, so the limits
    // are told apart on the positive side: 2^31 - 0.5 truncates to 0x7FFFFFFF but rounds to 2^31,
    // which does not fit. The largest double below 2^63 is 2^63 - 1024, hence 0x7FFFFFFFFFFFFC00.
    const Case cases[] = {
        {D, kFpuCvtW, 0x41E65A0BC0000000ull, kW},  // 3e9
        {D, kFpuTruncW, 0x7FF8000000000000ull, kW},
        {D, kFpuRoundW, 0xFFF0000000000000ull, kW},
        {D, kFpuFloorW, 0x7FF0000000000000ull, kW},
        {D, kFpuTruncW, 0x41E0000000000000ull, kW},           // 2^31
        {D, kFpuTruncW, 0xC1E0000000000000ull, 0x80000000u},  // -2^31 fits
        {D, kFpuTruncW, 0x41DFFFFFFFE00000ull, 0x7FFFFFFFu},  // 2^31 - 0.5 truncates into range
        {D, kFpuRoundW, 0x41DFFFFFFFE00000ull, kW},           // ... but rounds out of it
        {D, kFpuCeilW, 0xC1E0000000100000ull, 0x80000000u},   // -2^31 - 0.5 rounds up into range
        {D, kFpuFloorW, 0xC1E0000000100000ull, kW},
        {S, kFpuCvtW, 0x4F000000u, kW},  // 2^31
        {S, kFpuCeilW, 0x7FC00000u, kW},
        {S, kFpuTruncW, 0xCF000000u, 0x80000000u},
        {D, kFpuCvtL, 0x43E0000000000000ull, kL},    // 2^63
        {D, kFpuTruncL, 0xC3E0000000000000ull, kL},  // -2^63 fits (same bits)
        {D, kFpuRoundL, 0x7FF8000000000001ull, kL},
        {D, kFpuCeilL, 0x43DFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFC00ull},
        {D, kFpuFloorL, 0xFFF0000000000000ull, kL},
        {S, kFpuCvtL, 0x5F000000u, kL},  // 2^63
        {S, kFpuTruncL, 0x7F800000u, kL},
        {S, kFpuFloorL, 0xDEFFFFFFu, 0x8000008000000000ull},  // -9.2e18 in range
    };
    for (const Case& c : cases) {
        // CVT.L has a function code apart from the other four, which form one run from ROUND.L to
        // FLOOR.L. A 64-bit result must be compared whole.
        bool is_long = c.funct == kFpuCvtL || (c.funct >= kFpuRoundL && c.funct <= kFpuFloorL);
        uint64_t got = op_d(c.fmt, c.funct, c.in);
        if (!is_long) got &= 0xFFFFFFFFu;
        EXPECT_EQ(got, c.expect) << std::hex << "funct " << c.funct << " in " << c.in;
    }
}

TEST_F(FpuTest, Fr0ConversionsUseTheirViews) {
    fr(false);
    cpu.fpr[2] = 0x4004000000000000ull;  // 2.5
    cpu.fpr[0] = 0x1111111122222222ull;
    exec(cop1(D, 0, 2, 1, kFpuRoundW));  // round.w.d f1, f2
    // 2.5 is a tie and rounds to the even 2, which goes to the high half of cell 0; f0 below it is
    // unchanged.
    EXPECT_EQ(cpu.fpr[0], 0x0000000222222222ull);
    cpu.fpr[4] = 0xC004000000000000ull;  // -2.5
    exec(cop1(D, 0, 5, 3, kFpuFloorL));  // floor.l.d f3, f5: cells 2 and 4
    // A 64-bit integer uses the even cell like a double. The floor of -2.5 is -3, and this
    // overwrites the 2.5 used before.
    EXPECT_EQ(cpu.fpr[2], 0xFFFFFFFFFFFFFFFDull);
    exec(cop1(L, 0, 3, 7, kFpuCvtD));  // cvt.d.l f7, f3
    EXPECT_EQ(cpu.fpr[6], 0xC008000000000000ull);
}

TEST_F(FpuTest, RoundingModeChoosesOnlyCvtWAndCvtL) {
    // in, mode -> result for CVT.W/CVT.L; ROUND/TRUNC/CEIL/FLOOR ignore the mode.
    struct Case {
        uint64_t in;
        // Indexed by rounding mode: nearest, toward zero, up, down. The same four columns serve
        // ROUND, TRUNC, CEIL and FLOOR in that order.
        int64_t expect[4];
    };
    const Case cases[] = {
        {0x4004000000000000ull, {2, 2, 3, 2}},      // 2.5
        {0x400C000000000000ull, {4, 3, 4, 3}},      // 3.5
        {0xC004000000000000ull, {-2, -2, -2, -3}},  // -2.5
        {0xBFE0000000000000ull, {0, 0, 0, -1}},     // -0.5
        {0x3FF8000000000001ull, {2, 1, 2, 1}},      // just above 1.5
        {0xC1D0000000100000ull, {-1073741824, -1073741824, -1073741824, -1073741825}},
    };
    for (const Case& c : cases) {
        for (uint32_t mode = 0; mode < 4; ++mode) {
            // The condition bit is set as well, so a conversion that took more than the low two
            // bits as its mode would go wrong.
            cpu.fcsr = mode | 0x00800000;
            EXPECT_EQ((int32_t)op_d(D, kFpuCvtW, c.in), c.expect[mode])
                << std::hex << c.in << " mode " << mode;
            EXPECT_EQ((int64_t)op_d(D, kFpuCvtL, c.in), c.expect[mode])
                << std::hex << c.in << " mode " << mode;
            // The fixed conversions use one column for all modes; for 2.5, CEIL gives 3 even when
            // the mode is 1.
            EXPECT_EQ((int32_t)op_d(D, kFpuRoundW, c.in), c.expect[0]);
            EXPECT_EQ((int32_t)op_d(D, kFpuTruncW, c.in), c.expect[1]);
            EXPECT_EQ((int64_t)op_d(D, kFpuCeilL, c.in), c.expect[2]);
            EXPECT_EQ((int64_t)op_d(D, kFpuFloorL, c.in), c.expect[3]);
        }
    }
    const uint32_t two_and_half = 0x40200000u;
    const int32_t expect_s[4] = {2, 2, 3, 2};
    for (uint32_t mode = 0; mode < 4; ++mode) {
        cpu.fcsr = mode;
        EXPECT_EQ((int32_t)op_s(S, kFpuCvtW, two_and_half), expect_s[mode]) << "mode " << mode;
        EXPECT_EQ((int32_t)op_s(S, kFpuRoundW, 0x40600000u), 4);  // 3.5
    }
}

TEST_F(FpuTest, ArithmeticRoundsToNearestWhateverTheMode) {
    struct Case {
        uint32_t fmt, funct;
        uint64_t a, b, expect;
    };
    // The inputs are chosen so that another mode would change the result. Doubles just below 1 are
    // 2^-53 apart, so 1 - 1.5 x 2^-53 is a tie and goes to the even ...FFFE. Singles above 2^24
    // are 2 apart, so 2^24 + 3 goes to 2^24 + 4.
    const Case cases[] = {
        {D, kFpuAdd, kOneD, 0x3CA8000000000000ull, 0x3FF0000000000001ull},  // 1 + 0.75 ulp
        {D, kFpuSub, kOneD, 0x3CA8000000000000ull, 0x3FEFFFFFFFFFFFFEull},  // a tie, to even
        {D, kFpuDiv, kOneD, 0x4008000000000000ull, 0x3FD5555555555555ull},  // 1/3
        {D, kFpuMul, 0x3FF0000000000001ull, 0x3FF0000000000001ull, 0x3FF0000000000002ull},
        {D, kFpuSqrt, 0x4000000000000000ull, 0, 0x3FF6A09E667F3BCDull},
        {D, kFpuCvtS, 0x3FD5555555555555ull, 0, 0x3EAAAAABu},
        {S, kFpuDiv, kOneS, 0x40400000u, 0x3EAAAAABu},
        {S, kFpuAdd, kOneS, 0x33C00000u, 0x3F800001u},
        {S, kFpuSqrt, 0x40000000u, 0, 0x3FB504F3u},
        {W, kFpuCvtS, 0x01000003u, 0, 0x4B800002u},  // 2^24 + 3 to even
        {L, kFpuCvtS, 0x0000000001000001ull, 0, 0x4B800000u},
        {L, kFpuCvtD, 0x0020000000000003ull, 0, 0x4340000000000002ull},
    };
    // Mode 0 is round to nearest itself and could not show that the mode is ignored.
    for (uint32_t mode = 1; mode < 4; ++mode) {
        cpu.fcsr = mode;
        for (const Case& c : cases) {
            uint64_t got = op_d(c.fmt, c.funct, c.a, c.b);
            // Shorter than the test in the NaN table because no case here converts a single to a
            // double; adding one would need the longer form.
            if (c.fmt == S || c.funct == kFpuCvtS) got &= 0xFFFFFFFFu;
            EXPECT_EQ(got, c.expect) << std::hex << "mode " << mode << " fmt " << c.fmt << " funct "
                                     << c.funct;
        }
    }
}

// ---- compares ----

TEST_F(FpuTest, CompareSetsOnlyTheConditionBit) {
    struct Case {
        uint32_t fmt, cond;
        uint64_t a, b;
        bool expect;
    };
    constexpr uint64_t kNanD = 0x7FF8000000000000ull;
    // The condition number is a set of bits: 1 accepts unordered, 2 equal, 4 less, and 8 marks the
    // signalling forms. Condition 5 is therefore unordered or less: true for 1 < 2 and for a NaN,
    // false for 2 < 1.
    const Case cases[] = {
        {S, 2, 0x7FC00000u, 0x7FC00000u, false},     // C.EQ.S with NaNs
        {S, 1, 0x7FC00000u, kOneS, true},            // C.UN.S
        {S, 2, 0x80000000u, 0, true},                // -0 == 0
        {S, 10, 0x7F800001u, kOneS, false},          // C.SEQ: no signal, just unordered
        {D, 5, kOneD, 0x4000000000000000ull, true},  // C.ULT.D 1 < 2
        {D, 5, kNanD, kOneD, true},
        {D, 5, 0x4000000000000000ull, kOneD, false},
        {D, 4, kNanD, kOneD, false},  // C.OLT
        {D, 14, kOneD, kOneD, true},  // C.LE
        {D, 15, kNanD, kNanD, true},  // C.NGT
        {D, 0, kOneD, kOneD, false},  // C.F
        {D, 8, kNanD, kOneD, false},  // C.SF
    };
    for (const Case& c : cases) {
        // One start value has the condition bit clear and the other has it set along with all the
        // writable bits, so both setting and clearing are seen, and so is damage to a neighbouring
        // bit.
        for (uint32_t before : {0x00000003u, 0x0183FFFFu}) {
            cpu.fcsr = before;
            op_d(c.fmt, kFpuCmp + c.cond, c.a, c.b);
            EXPECT_EQ(cpu.fcsr, c.expect ? (before | 0x00800000u) : (before & ~0x00800000u))
                << std::hex << "fmt " << c.fmt << " cond " << c.cond << " a " << c.a << " b " << c.b;
            EXPECT_EQ(zv_fpu_cond(cpu), c.expect);
        }
    }
}

// ---- forms that do nothing ----

TEST_F(FpuTest, IgnoredFormsChangeNothing) {
    std::vector<uint32_t> words;
    // For S and D these function codes lie between the arithmetic below 16 and the compares from
    // 48 up; the gaps at 32, 33, 36 and 37 are the conversions.
    for (uint32_t f : {16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 26u, 27u,
                       28u, 29u, 30u, 31u, 34u, 35u, 38u, 39u, 40u, 44u, 47u}) {
        words.push_back(cop1(S, 4, 2, 0, f));
        words.push_back(cop1(D, 4, 2, 0, f));
    }
    words.push_back(cop1(S, 4, 2, 0, kFpuCvtS));  // CVT.S.S
    words.push_back(cop1(D, 4, 2, 0, kFpuCvtD));  // CVT.D.D
    for (uint32_t f = 0; f < 64; ++f) {
        // An integer source has two valid operations, CVT.S and CVT.D. All other codes, including
        // arithmetic and compares, must do nothing.
        if (f == kFpuCvtS || f == kFpuCvtD) continue;
        words.push_back(cop1(W, 4, 2, 0, f));
        words.push_back(cop1(L, 4, 2, 0, f));
    }
    // These rs values select neither a register move nor a format. The second word of each pair
    // has a non-zero fd and a conversion code, in case the field is taken for a format.
    for (uint32_t rs : {3u, 7u, 8u, 9u, 12u, 15u, 18u, 19u, 22u, 23u, 24u, 31u}) {
        words.push_back(cop1(rs, 4, 2, 0, 0));
        words.push_back(cop1(rs, 8, 2, 6, kFpuCvtS));
    }
    // Each half is a usable operand: the cell is a double just above 1.5 and its low half is the
    // single 2.5, so arithmetic done by mistake would have real numbers to work on.
    for (uint64_t& r : cpu.fpr) r = 0x3FF8000040200000ull;
    // Starts at 1 because general register 0 must stay zero.
    for (int i = 1; i < 32; ++i) cpu.gpr[i] = 0x4000000000000000ull + i;
    cpu.fcsr = 0x00800003;
    ZvCpu before = cpu;
    for (uint32_t w : words) {
        EXPECT_TRUE(zv_fpu_cop1(cpu, w));
        // Compares the whole CPU structure, so a stray change outside the FPU registers is caught
        // as well.
        EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0) << std::hex << "word " << w;
        // Restores the state so that one faulty word does not make all the words after it fail.
        cpu = before;
    }
}

}  // namespace
