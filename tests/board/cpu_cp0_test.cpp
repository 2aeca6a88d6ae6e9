// Reset values, CP0 register rules and TLB instructions, through the CPU's
// own functions.
#include "tests/board/cpu_harness.h"

namespace {

using CpuCp0 = CpuHarness;

// The record is filled with 0xA5 first, so a field the reset skips shows the pattern instead of a
// zero that happened to be there.
TEST_F(CpuCp0, ResetState) {
    ZvCpu c;
    std::memset(&c, 0xA5, sizeof c);
    zv_cpu_reset(c);
    EXPECT_EQ(c.pc, 0xBFC00000u);
    EXPECT_EQ(c.cp0[kCp0Status], 0x400004u);
    EXPECT_EQ(c.cp0[kCp0PRId], 0x2020u);
    EXPECT_EQ(c.cp0[kCp0Config], 0x4B3u);
    for (int r = 0; r < 32; ++r) {
        EXPECT_EQ(c.gpr[r], 0u) << r;
        EXPECT_EQ(c.fpr[r], 0u) << r;
        // These three have reset values other than zero and are checked above.
        if (r != kCp0Status && r != kCp0PRId && r != kCp0Config) {
            EXPECT_EQ(c.cp0[r], 0u) << r;
        }
    }
    for (const TlbEntry& e : c.tlb) EXPECT_EQ(e.page_mask | e.entry_hi | e.entry_lo0 | e.entry_lo1, 0u);
    EXPECT_EQ(c.hi | c.lo | c.fcsr | c.count_offset, 0u);
    EXPECT_EQ(c.in_delay_slot | c.ll_bit | c.rec_eret, 0);
    EXPECT_EQ(c.rec_depth, 0);
    EXPECT_EQ(c.slot_target, 0xA5A5A5A5u);  // left as it was
    // The reset leaves the cycle budget alone too, so a caller must load cycles_left after it, as
    // CpuHarness::SetUp does.
    EXPECT_EQ(c.cycles_left, (int64_t)0xA5A5A5A5A5A5A5A5ull);
}

// One register write and what the register array must hold afterwards: the stored value, not what
// read_cp0 would return.
struct RegWrite {
    int reg;
    bool mtc0;  // 32-bit write (else 64-bit)
    uint64_t value;
    uint64_t stored;
};

TEST_F(CpuCp0, WriteRules) {
    const RegWrite cases[] = {
        {kCp0Epc, true, 0x80000000, 0xFFFFFFFF80000000ull},
        {kCp0Epc, false, 0x80000000, 0x80000000},
        {kCp0ErrorEpc, true, 0x90000000, 0xFFFFFFFF90000000ull},
        {kCp0Context, true, 0x80001000, 0xFFFFFFFF80001000ull},
        {kCp0Context, false, 0x123456789ull, 0x123456789ull},
        {kCp0Status, true, 0x80000001, 0x80000001},  // low 32 bits only, both forms
        {kCp0Status, false, 0xFFFFFFFF00000004ull, 4},
        {kCp0Compare, true, 0x80000000, 0x80000000},
        {kCp0Cause, false, 0xFFFFFFFFFFFFFFFFull, 0x300},  // only IP0 and IP1
        {kCp0PRId, false, 0x1234, 0x2020},                 // ignored
        {kCp0Random, false, 7, 7},                         // stored, read computed
        {kCp0Wired, false, 5, 5},
        {kCp0Config, true, 0x123, 0x123},
    };
    for (const RegWrite& c : cases) {
        // PRId must still show its reset value after the ignored write, and Cause must start at 0
        // for 0x300 to be just the bits the write set.
        zv_cpu_reset(cpu);
        if (c.mtc0)
            write_cp0_32(cpu, c.reg, (uint32_t)c.value);
        else
            write_cp0(cpu, c.reg, c.value);
        EXPECT_EQ(cpu.cp0[c.reg], c.stored) << "register " << c.reg;
    }
}

TEST_F(CpuCp0, CompareClearsTimerPendingAndNeverSetsIt) {
    // 0x8000 is the timer's pending bit (IP7); 0x400 (IP2) belongs to another source and has to
    // survive the Compare write.
    cpu.cp0[kCp0Cause] = 0x8000 | 0x400;
    write_cp0(cpu, kCp0Compare, 0);
    EXPECT_EQ(cpu.cp0[kCp0Cause], 0x400u);
    write_cp0(cpu, kCp0Compare, 0);
    EXPECT_EQ(cpu.cp0[kCp0Cause], 0x400u);
}

// Executed cycles are deadline minus cycles_left, and Count moves once per two of them. After the
// write, 64 more cycles add 32 counts, and 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits.
TEST_F(CpuCp0, CountFollowsExecutedCycles) {
    cpu.deadline = 1000;
    cpu.cycles_left = 0;  // 1000 executed
    EXPECT_EQ(read_cp0(cpu, kCp0Count), 500u);
    write_cp0_32(cpu, kCp0Count, 0xFFFFFFF0);
    EXPECT_EQ(read_cp0(cpu, kCp0Count), 0xFFFFFFFFFFFFFFF0ull);  // sign-extended
    cpu.cycles_left = -64;                                       // 32 more counts: wraps
    EXPECT_EQ(read_cp0(cpu, kCp0Count), 0x10u);
}

TEST_F(CpuCp0, RandomStaysWithinWiredAndTheTlb) {
    for (uint64_t wired : {0ull, 1ull, 20ull, 47ull, 48ull, 63ull, 64ull + 10}) {
        cpu.cp0[kCp0Wired] = wired;
        // Wired is taken modulo 64 and then capped at the last entry: 74 gives 10, while 48 and 63
        // give 47.
        uint32_t lo = std::min<uint32_t>(wired & 63, 47);
        for (uint64_t executed = 0; executed < 200; ++executed) {
            cpu.deadline = executed;
            cpu.cycles_left = 0;
            uint32_t r = (uint32_t)read_cp0(cpu, kCp0Random);
            ASSERT_GE(r, lo) << "wired " << wired;
            ASSERT_LE(r, 47u) << "wired " << wired;
            if (lo < 47) {
                // Random falls by one per cycle from 47 to the lower bound and starts over. With
                // Wired 20 there are 28 values: 27 cycles give 20, and 28 give 47 again.
                ASSERT_EQ(r, 47 - executed % (48 - lo));
            }
        }
    }
    // TLBWR with Wired 60 writes entry 47 and nothing past it.
    cpu.cp0[kCp0Wired] = 60;
    cpu.cp0[kCp0EntryHi] = 0x00600000;
    tlb_write_random(cpu);
    EXPECT_EQ(cpu.tlb[47].entry_hi, 0x00600000u);
}

TEST_F(CpuCp0, TlbWriteIndexAfterFailedProbe) {
    cpu.cp0[kCp0EntryHi] = 0x00123000;
    // After the reset the entries hold page pair 0, so this address matches none and the probe
    // returns just bit 31.
    cpu.cp0[kCp0Index] = tlb_probe(cpu);
    ASSERT_EQ(cpu.cp0[kCp0Index], 0x80000000u);
    tlb_write_indexed(cpu);
    EXPECT_EQ(cpu.tlb[32].entry_hi, 0x00123000u);  // 0x80000000 mod 48
}

// Entry 7 covers 0x00C00000 to 0x00DFFFFF, so 0x00D3F011 matches it. 0x00D00099 lies in that range
// too but has another ASID, so the global entry 9 answers. Entry 9 has 4 KB pages and its pair
// ends at 0x00D01FFF, so 0x00D02099 misses.
TEST_F(CpuCp0, ProbeMatchesVpn2AboveThePageSizeAndAsidOrGlobal) {
    cpu.tlb[7] = {0x1FE000, 0x00C00011, 0x2, 0x2};  // 1 MB pages, ASID 0x11
    cpu.tlb[9] = {0, 0x00D00022, 0x3, 0x3};         // global
    struct { uint32_t hi, index; } cases[] = {
        {0x00C00011, 7}, {0x00D3F011, 7}, {0x00C00012, 0x80000000}, {0x00D00099, 9}, {0x00D02099, 0x80000000},
    };
    for (auto c : cases) {
        cpu.cp0[kCp0EntryHi] = c.hi;
        EXPECT_EQ(tlb_probe(cpu), c.index) << std::hex << c.hi;
    }
}

TEST_F(CpuCp0, AsidChangesRebuildThePageMap) {
    // Page pair 0x00402000 for ASID 5, not global, with its even page at frame 0x40. Storing the
    // entry directly does not touch the page map; the EntryHi write, which changes the ASID from 0
    // to 5, brings it in.
    cpu.tlb[0] = {0, 0x00402005, (0x40 << 6) | 2, 0};
    write_cp0(cpu, kCp0EntryHi, 5);
    EXPECT_EQ(zv_pa(0x00402010), 0x00040010u);
    // An EntryHi write that keeps the ASID does not rebuild: a change made
    // behind the map's back stays unseen.
    cpu.tlb[0].entry_lo0 = (0x50 << 6) | 2;
    write_cp0(cpu, kCp0EntryHi, 0x1234005);
    EXPECT_EQ(zv_pa(0x00402010), 0x00040010u);
    write_cp0(cpu, kCp0EntryHi, 6);
    EXPECT_EQ(zv_pa(0x00402010), 0x00402010u);  // miss: direct
    // TLBR of an entry with another ASID switches the map with it.
    cpu.cp0[kCp0Index] = 0;
    // The entry carries ASID 5 while the current one is 6, so the map is rebuilt and the frame
    // 0x50 stored above finally shows.
    tlb_read(cpu);
    EXPECT_EQ(cpu.cp0[kCp0EntryHi], 0x00402005u);
    EXPECT_EQ(zv_pa(0x00402010), 0x00050010u);
}

TEST_F(CpuCp0, ExceptionEntry) {
    struct Case {
        uint32_t status;
        bool delay;
        uint32_t vector;
        // In a delay slot EPC names the branch, 4 bytes earlier: 0x80001000 gives 0x80000FFC.
        uint64_t epc;
        bool bd;
    } cases[] = {
        {0, false, 0x80000180, 0xFFFFFFFF80001000ull, false},
        {0, true, 0x80000180, 0xFFFFFFFF80000FFCull, true},
        {kStatusBEV, false, 0xBFC00380, 0xFFFFFFFF80001000ull, false},
        {kStatusEXL, true, 0x80000180, 0x1111, true},  // EXL set: EPC and BD kept
        {kStatusEXL, false, 0x80000180, 0x1111, true},
    };
    for (const Case& c : cases) {
        cpu.cp0[kCp0Status] = c.status | 0xFFFFFFFF00000000ull;
        cpu.cp0[kCp0Epc] = 0x1111;
        // BD and code 31 are set beforehand so that both must be replaced: ORing the new code in
        // would leave 31, and a stale BD would fail the first case. With EXL already set, BD has
        // to survive even when delay is false.
        cpu.cp0[kCp0Cause] = kCauseBD | 0x300 | (31 << 2);
        cpu.in_delay_slot = 1;
        take_exception(cpu, kExcTrap, 0x80001000, c.delay);
        EXPECT_EQ(cpu.pc, c.vector);
        EXPECT_EQ(cpu.cp0[kCp0Epc], c.epc);
        EXPECT_EQ((cpu.cp0[kCp0Cause] & kCauseBD) != 0, c.bd);
        EXPECT_EQ((cpu.cp0[kCp0Cause] >> 2) & 31, kExcTrap);
        EXPECT_EQ(cpu.cp0[kCp0Cause] & 0x300, 0x300u);
        EXPECT_EQ(cpu.cp0[kCp0Status], (uint64_t)(c.status | kStatusEXL));
        EXPECT_EQ(cpu.in_delay_slot, 0);
    }
}

// With ERL (bit 2) clear the return address is EPC, cut to 32 bits. Status loses EXL (bit 1) and
// its upper half, so 3 becomes 1.
TEST_F(CpuCp0, EretClearsLinkAndMarksCompiledReturn) {
    cpu.cp0[kCp0Status] = 0xFFFFFFFF00000003ull;
    cpu.cp0[kCp0Epc] = 0xFFFFFFFF80002000ull;
    cpu.ll_bit = 1;
    cpu.rec_depth = 1;
    eret(cpu);
    EXPECT_EQ(cpu.pc, 0x80002000u);
    EXPECT_EQ(cpu.cp0[kCp0Status], 1u);
    EXPECT_EQ(cpu.ll_bit, 0);
    EXPECT_EQ(cpu.rec_eret, 1);
}

TEST_F(CpuCp0, InterruptLines) {
    zv_set_irq_line(cpu, 1, true);
    EXPECT_EQ(cpu.cp0[kCp0Cause], 0x800u);
    zv_set_irq_line(cpu, 0, true);
    zv_set_irq_line(cpu, 1, false);
    EXPECT_EQ(cpu.cp0[kCp0Cause], 0x400u);
}

}  // namespace
