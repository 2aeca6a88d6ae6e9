// Translation, the page map and the RAM accessors.
#include "tests/board/cpu_harness.h"

namespace {

using CpuMem = CpuHarness;

TEST_F(CpuMem, UnmappedSegmentsBypassTheMap) {
    EXPECT_EQ(zv_pa(0x80001234), 0x00001234u);
    EXPECT_EQ(zv_pa(0xA0001234), 0x00001234u);
    EXPECT_EQ(zv_pa(0x9FFFFFFC), 0x1FFFFFFCu);
    zv_sw(cpu, 0x80001234, 0xCAFEF00D);
    EXPECT_EQ(zv_lw(cpu, 0xA0001234), 0xCAFEF00Du);
}

TEST_F(CpuMem, PageMapFromTheTlb) {
    cpu.tlb[0] = {0, 0x00402005, (0x100 << 6) | 2, 0};
    write_cp0(cpu, kCp0EntryHi, 5);
    EXPECT_EQ(g_tlb_map[0x00402], 0x00100001u);
    EXPECT_EQ(g_tlb_map[0x00403], 0u);  // odd half invalid
    write_cp0(cpu, kCp0EntryHi, 6);
    EXPECT_EQ(g_tlb_map[0x00402], 0u);
    // Global needs G in both halves.
    cpu.tlb[0].entry_lo0 |= 1;
    zv_tlb_rebuild(cpu);
    EXPECT_EQ(g_tlb_map[0x00402], 0u);
    cpu.tlb[0].entry_lo1 = 1;
    zv_tlb_rebuild(cpu);
    EXPECT_EQ(g_tlb_map[0x00402], 0x00100001u);
}

TEST_F(CpuMem, LowerEntryWinsAndLargePagesSpan) {
    write_cp0(cpu, kCp0EntryHi, 1);
    cpu.tlb[5] = {0, 0x00010001, (0x20 << 6) | 2, (0x21 << 6) | 2};
    cpu.tlb[2] = {0, 0x00010001, (0x30 << 6) | 2, 0};
    cpu.tlb[8] = {0x7FE000, 0x10000001, ((0x08000000 >> 12) << 6) | 2, ((0x08400000 >> 12) << 6) | 2};
    zv_tlb_rebuild(cpu);
    EXPECT_EQ(zv_pa(0x00010004), 0x00030004u);  // entry 2
    EXPECT_EQ(zv_pa(0x00011004), 0x00021004u);  // only entry 5 maps the odd page
    EXPECT_EQ(zv_pa(0x10000000), 0x08000000u);
    EXPECT_EQ(zv_pa(0x103FFFFC), 0x083FFFFCu);
    EXPECT_EQ(zv_pa(0x10400010), 0x08400010u);
    EXPECT_EQ(zv_pa(0x107FF000), 0x087FF000u);
    // A smaller TLB afterwards leaves none of the old entries behind.
    std::memset(cpu.tlb, 0, sizeof cpu.tlb);
    zv_tlb_rebuild(cpu);
    for (uint32_t i = 0; i < kTlbMapEntries; i += 0x100) ASSERT_EQ(g_tlb_map[i], 0u) << i;
    EXPECT_EQ(g_tlb_map[0x10], 0u);
    EXPECT_EQ(g_tlb_map[0x107FF], 0u);
}

TEST_F(CpuMem, HalvesInUnmappedSegmentsAreIgnored) {
    cpu.tlb[0] = {0x1FFE000, 0x80000000, (0x100 << 6) | 2, (0x200 << 6) | 2};  // 16 MB halves
    cpu.tlb[1] = {0, 0xBFFFE000, (0x10 << 6) | 2, (0x11 << 6) | 2};
    zv_tlb_rebuild(cpu);
    EXPECT_EQ(g_tlb_map[0x80000], 0u);
    EXPECT_EQ(g_tlb_map[0x81000], 0u);
    EXPECT_EQ(g_tlb_map[0xBFFFE], 0u);
    EXPECT_EQ(g_tlb_map[0xBFFFF], 0u);
}

TEST_F(CpuMem, MissesTranslateDirectlyAndLogAtMostSixteen) {
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(zv_pa(0x00500000 + i * 4096), 0x00500000 + i * 4096);
    std::string log = testing::internal::GetCapturedStderr();
    size_t lines = std::count(log.begin(), log.end(), '\n');
    EXPECT_LE(lines, 16u);
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 20; ++i) zv_pa(0x00600000 + i * 4096);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(zv_pa(0xC0001234), 0x00001234u);
}

TEST_F(CpuMem, StoresIntoCodeLinesMoveTheGeneration) {
    std::vector<uint8_t> lines1(kRam1Size / 64), lines2(kRam2Size / 64);
    lines1[0x1000 / 64] = 1;
    lines2[0x40] = 1;
    zv_set_code_lines(lines1.data(), lines2.data());
    uint32_t gen = g_code_gen;
    zv_sw(cpu, 0x80001000, 1);
    EXPECT_EQ(g_code_gen, gen + 1);
    zv_sw(cpu, 0x80001040, 1);  // unmarked line
    zv_sw(cpu, 0x80000FFC, 1);
    EXPECT_EQ(g_code_gen, gen + 1);
    zv_sd(cpu, 0x88001000, 1);  // two word stores into a marked line of RAM2
    EXPECT_EQ(g_code_gen, gen + 3);
    zv_set_code_lines(nullptr, nullptr);
}

TEST_F(CpuMem, DoublewordAcrossAPageTranslatesEachWord) {
    write_cp0(cpu, kCp0EntryHi, 0);
    cpu.tlb[0] = {0, 0x00002000, (0x10 << 6) | 2, (0x30 << 6) | 2};  // 0x2000->0x10000, 0x3000->0x30000
    zv_tlb_rebuild(cpu);
    zv_sw(cpu, 0x80010FFC, 0x11111111);
    zv_sw(cpu, 0x80030000, 0x22222222);
    EXPECT_EQ(zv_ld(cpu, 0x00002FFC), 0x2222222211111111ull);
    zv_sd(cpu, 0x00002FFC, 0x4444444433333333ull);
    EXPECT_EQ(zv_lw(cpu, 0x80010FFC), 0x33333333u);
    EXPECT_EQ(zv_lw(cpu, 0x80030000), 0x44444444u);
}

// Accesses that run past the end of a RAM touch nothing beyond it: the
// bytes past the end come from (and go to) the bus.
TEST_F(CpuMem, AccessesAtTheEndOfRamStayInside) {
    std::vector<uint8_t> r1(kRam1Size + 8, 0xEE), r2(kRam2Size + 8, 0xEE);
    g_ram1 = r1.data();
    g_ram2 = r2.data();
    for (uint32_t i = 0; i < 4; ++i) {
        r1[kRam1Size - 4 + i] = (uint8_t)(0x10 + i);
        r2[kRam2Size - 4 + i] = (uint8_t)(0x20 + i);
    }
    EXPECT_EQ(zv_lw(cpu, 0x8007FFFE), 0xFFFF1312u);
    EXPECT_EQ(zv_lw(cpu, 0x887FFFFD), 0xFF232221u);
    EXPECT_EQ(zv_ld(cpu, 0x8007FFFC), 0xFFFFFFFF13121110ull);
    EXPECT_EQ(zv_read<uint16_t>(0x8007FFFF), 0xFF13u);
    zv_sw(cpu, 0x8007FFFE, 0xAABBCCDD);
    zv_sw(cpu, 0x887FFFFF, 0xAABBCCDD);
    zv_sd(cpu, 0x8007FFFA, 0x0102030405060708ull);
    EXPECT_EQ(r1[kRam1Size - 1], 0x03);
    EXPECT_EQ(r2[kRam2Size - 1], 0xDD);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r1[kRam1Size + i], 0xEE) << i;
        EXPECT_EQ(r2[kRam2Size + i], 0xEE) << i;
    }
}

}  // namespace
