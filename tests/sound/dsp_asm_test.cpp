// The test encoder against instruction words written out by hand from the
// instruction format tables.
#include "tests/sound/dsp_asm.h"

#include <gtest/gtest.h>

using namespace dsp;

// Checked at compile time, so a wrong encoding here stops the build; it also holds these encoders
// to being usable in constant expressions.
static_assert(nop() == 0x000000);
static_assert(idle() == 0x028000);
// The low digit F is the default condition T (15); rti differs only by bit 4.
static_assert(rts() == 0x0A000F);
static_assert(rti() == 0x0A001F);

// Signed operands are masked to their field: M5 = -1 keeps 14 bits, 0x3FFF, which with group 2 and
// code 5 gives 0x3BFFF5.
TEST(DspAsm, PinnedWords) {
    struct Case {
        uint32_t got, want;
        const char* text;
    } cases[] = {
        {comp(ALU_ADD, X_AX0, Y_AY0), 0x22600F, "AR = AX0 + AY0"},
        {comp(ALU_SUB, X_AX1, Y_AY1, NE, true), 0x26E901, "IF NE AF = AX1 - AY1"},
        {jump(0x0100), 0x18100F, "JUMP 0x0100"},
        {call(0x0200, EQ), 0x1C2000, "IF EQ CALL 0x0200"},
        {do_until(0x0010, CE), 0x14010E, "DO 0x0010 UNTIL CE"},
        {ldi(AX0, 0x1234), 0x412340, "AX0 = 0x1234"},
        {ld(I(0), 0x100), 0x341000, "I0 = 0x100"},
        {ld(M(5), -1), 0x3BFFF5, "M5 = -1"},
        {ld(CNTR, 10), 0x3C00A5, "CNTR = 10"},
        {dm_rd(dreg(AX0), 0x3800), 0x838000, "AX0 = DM(0x3800)"},
        {dm_wr(I(4), 0x0010), 0x980100, "DM(0x0010) = I4"},
        {mode(SEC_REG, true), 0x0C0030, "ENA SEC_REG"},
        {mode(BIT_REV, false), 0x0C0080, "DIS BIT_REV"},
        {move(dreg(AR), IMASK), 0x0D03A3, "AR = IMASK"},
        {dm_imm(5, 2, 0x7FFF), 0xB7FFF6, "DM(I5, M6) = 0x7FFF"},
        {dual(MAC_ADD_SS, X_MX0, Y_MY0, 2, 2, 0, 0, 0, 0), 0xE90000,
         "MR = MR + MX0 * MY0 (SS), MX0 = DM(I0, M0), MY0 = PM(I4, M4)"},
        {shift_imm(ASHIFT_HI, X_SI, -3), 0x0F20FD, "SR = ASHIFT SI BY -3 (HI)"},
        {modify(6, 3), 0x09001B, "MODIFY (I6, M7)"},
        {divq(X_AX0), 0x070000, "DIVQ AX0"},
        {divs(X_AX0, Y_AY1), 0x060800, "DIVS AY1, AX0"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run lists each wrong encoding by its
    // text.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.text;
}

TEST(DspAsm, LabelsResolveForwardAndBackward) {
    Program p;
    // Labels bind to the next word's index: "top" is 1 and "end" is 3, still unbound when word 0
    // refers to it.
    p.ref(jump(0), "end").at("top").emit(nop()).ref(jump(0, NE), "top").at("end").emit(idle());
    auto w = p.words();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0], jump(3));
    EXPECT_EQ(w[2], jump(1, NE));
    Program bad;
    // ref() just records the name; the lookup that throws happens in words().
    bad.ref(call(0), "missing");
    EXPECT_THROW(bad.words(), std::runtime_error);
}
