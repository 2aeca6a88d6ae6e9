// Privileged behaviour through hand-assembled guest images: exception entry
// with BD, ERET, LL/SC across an exception, interrupts only at poll points,
// the TLB instructions and Random with Wired.
#include "tests/board/cpu_harness.h"

namespace {

class CpuPrivileged : public CpuHarness {
protected:
    void run_image(const char* name) {
        ASSERT_TRUE(load_image(name)) << name;
        run_at(kCodeBase);
    }
    uint32_t result(uint32_t off) { return word_at(0x80000800 + off); }
};

TEST_F(CpuPrivileged, ExceptionEntryAndEret) {
    run_image("priv_exc");
    struct Rec {
        uint32_t epc;
        bool bd;
        uint32_t code;
    };
    const Rec expected[] = {
        {0x80001104, true, kExcTrap},      // trap in the slot of a taken branch
        {0x80001104, true, kExcSyscall},   // EXL already set: EPC and BD unchanged
        {0x80001208, false, kExcBreak},    // outside a delay slot
        {0x80001288, true, kExcReserved},  // COP1X in the slot of a branch not taken
        {0x800013A4, false, kExcSyscall},  // between LL and SC
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        uint32_t epc = result(12 * (uint32_t)i), cause = result(12 * (uint32_t)i + 4);
        uint32_t status = result(12 * (uint32_t)i + 8);
        EXPECT_EQ(epc, expected[i].epc) << "exception " << i;
        EXPECT_EQ((cause >> 31) != 0, expected[i].bd) << "exception " << i;
        EXPECT_EQ((cause >> 2) & 31, expected[i].code) << "exception " << i;
        EXPECT_TRUE(status & kStatusEXL) << "exception " << i;
    }
    EXPECT_EQ(word_at(0x80000980), kStatusEXL);  // ERET with ERL clears ERL only
    EXPECT_EQ(word_at(0x80000984), 0u);          // SC after ERET fails ...
    EXPECT_EQ(word_at(0x80000900), 1234u);       // ... and stores nothing
    EXPECT_EQ(word_at(0x80000988), 1u);          // SC right after LL succeeds
    EXPECT_EQ(word_at(0x80000904), 55u);
    EXPECT_EQ(word_at(0x8000098C), 1u);          // the branch re-ran, not the code before it
}

TEST_F(CpuPrivileged, InterruptsOnlyAtPollPoints) {
    run_image("priv_irq");
    EXPECT_EQ(result(0), 0x80001100u);         // EPC = the backward branch's target
    EXPECT_EQ((result(4) >> 2) & 31, 0u);      // interrupt
    EXPECT_EQ(result(4) & 0x100, 0x100u);      // IP0 pending
    EXPECT_EQ(result(8), 3u);                  // the forward branch and its slot ran first
    EXPECT_EQ(result(12), 1u);                 // after one pass through the loop
    EXPECT_EQ(result(16), 0u);                 // exactly one interrupt
    EXPECT_EQ(result(0x110), 3u);              // with EXL set the loop ran undisturbed
}

TEST_F(CpuPrivileged, TlbInstructionsAndRandom) {
    run_image("priv_tlb");
    EXPECT_EQ(result(0), 0x1234u);        // mapped load
    EXPECT_EQ(result(4), 3u);             // TLBP hit
    EXPECT_EQ(result(8), 0x80000000u);    // TLBP miss
    EXPECT_EQ(result(12), 0xFFFFFFFFu);   // other ASID: direct translation, nothing there
    EXPECT_EQ(result(16), 0x00402005u);   // TLBR
    EXPECT_EQ(result(20), 0x1002u);
    EXPECT_EQ(result(24), 0x1234u);       // TLBR brought ASID 5 back and the map with it
    for (uint32_t off : {28u, 32u, 36u}) {
        EXPECT_GE(result(off), 46u) << off;
        EXPECT_LE(result(off), 47u) << off;
    }
    EXPECT_EQ(result(40), 47u);           // Wired 60 acts as 47
    EXPECT_EQ(result(44), 47u);
}

}  // namespace
