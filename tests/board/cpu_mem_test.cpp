// Translation, the page map and the RAM accessors.
#include <array>

#include "tests/board/cpu_harness.h"

namespace {

using namespace mips;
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

// The interpreter's stores (which hit the software TLB from their second
// time on a page) leave the memory, the dirty marks and the code generation
// as the reference loop's plain accesses do. Each store runs twice; the
// code generation moves once per word stored into a marked line.
TEST_F(CpuMem, InterpreterStoresMarkAsThePlainPathDoes) {
    struct Case {
        const char* what;
        uint32_t op;
        uint32_t va;
        uint32_t moves;  // of the code generation, for the two stores
    };
    // Marked lines: RAM1 0x3040..0x307F, RAM2 0x10040..0x1007F and 0x5040..0x507F.
    const Case cases[] = {
        {"byte into a marked line of RAM1", kOpSb, 0x80003041, 2},
        {"halfword beside a marked line", kOpSh, 0x80003082, 0},
        {"word into a marked line of RAM2 through kseg1", kOpSw, 0xA8010040, 2},
        {"doubleword into a marked line: two words each", kOpSd, 0x80003078, 4},
        {"doubleword through a mapped page into RAM2", kOpSd, 0x00402048, 4},
        {"word through a mapped page, unmarked line", kOpSw, 0x00402100, 0},
        {"left part of a word into a marked line", kOpSwl, 0x80003047, 2},
        {"right part of a word into a marked line", kOpSwr, 0x80003045, 2},
    };
    std::vector<uint8_t> lines1(kRam1Size / 64), lines2(kRam2Size / 64);
    lines1[0x3040 / 64] = kCodeLineIdle;
    lines2[0x10040 / 64] = kCodeLineRec;
    lines2[0x5040 / 64] = kCodeLineIdle;
    lines2[0x402100 / 64] = kCodeLineIdle;  // where the mapped page's virtual address would point
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<uint8_t, sizeof g_ram_dirty> dirty[2];
        std::vector<uint8_t> after[2][2];
        uint32_t moved[2];
        for (int ref = 0; ref < 2; ++ref) {
            reference = ref == 1;
            std::fill(ram1.begin(), ram1.end(), 0x5A);
            std::fill(ram2.begin(), ram2.end(), 0xA5);
            zv_cpu_reset(cpu);
            cpu.cp0[kCp0Status] = 0;
            cpu.tlb[0] = {0, 0x00402000, ((0x08005000u >> 12) << 6) | 7,
                          1};  // global: 0x402000 -> 0x08005000
            zv_tlb_rebuild(cpu);
            zv_set_code_lines(lines1.data(), lines2.data());
            put_words(kCodeBase, {enc_i(c.op, 4, 5, 0), enc_i(c.op, 4, 5, 0), kStopWord});
            cpu.gpr[4] = sext32(c.va);
            cpu.gpr[5] = 0x1122334455667788ll;
            std::memset(g_ram_dirty, 0, sizeof g_ram_dirty);
            const uint32_t gen = g_code_gen;
            run_at(kCodeBase);
            moved[ref] = g_code_gen - gen;
            std::memcpy(dirty[ref].data(), g_ram_dirty, sizeof g_ram_dirty);
            after[ref][0] = ram1;
            after[ref][1] = ram2;
        }
        EXPECT_EQ(moved[0], c.moves);
        EXPECT_EQ(moved[1], c.moves);
        EXPECT_TRUE(dirty[0] == dirty[1]);
        EXPECT_TRUE(after[0][0] == after[1][0]);
        EXPECT_TRUE(after[0][1] == after[1][1]);
        const uint32_t pa = zv_pa(c.va);
        EXPECT_EQ(dirty[0][zv_dirty_index(pa)], 1);
        EXPECT_EQ(std::count(dirty[0].begin(), dirty[0].end(), 1), 1);
    }
    reference = false;
    zv_set_code_lines(nullptr, nullptr);
}

// A store that hits the software TLB into a line of decoded code makes that
// line decode again: the patched code runs its new words. The page is
// entered by a load before its code runs, so that the store hits.
TEST_F(CpuMem, StoresThatHitRewriteDecodedCode) {
    struct Case {
        const char* what;
        uint32_t op;
        uint32_t offset;  // of the store from the code's first word
        uint64_t value;
    };
    constexpr uint32_t kOld = 0x24020001;  // addiu r2, r0, 1
    const Case cases[] = {
        {"byte", kOpSb, 0, 7},
        {"halfword", kOpSh, 0, 0x0123},
        {"word", kOpSw, 0, 0x24020042},                                    // addiu r2, r0, 0x42
        {"doubleword", kOpSd, 0, uint64_t(kStopWord) << 32 | 0x24020099},  // addiu r2, r0, 0x99; stop
    };
    const uint32_t expect[] = {7, 0x0123, 0x42, 0x99};
    for (uint32_t base : {0x80004000u, 0x88004000u}) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.what) + (base >> 24 == 0x88 ? " in RAM2" : " in RAM1"));
            const uint32_t code = base + 0x20, patch = base + 0x80;
            put_words(code, {kOld, kStopWord});
            put_words(patch, {enc_i(kOpLw, 4, 7, 0), kStopWord, enc_i(c.op, 4, 5, c.offset), kStopWord});
            cpu.gpr[4] = sext32(code);
            cpu.gpr[5] = int64_t(c.value);
            run_at(patch);  // the load enters the page
            run_at(code);
            EXPECT_EQ(cpu.gpr[2], 1);
            run_at(patch + 8);  // the store hits
            run_at(code);
            EXPECT_EQ(cpu.gpr[2], int64_t(expect[i]));
        }
    }
}

// Code-line maps set while the software TLB holds pages are the ones the
// next stores mark through, also stores that hit; null maps mark nothing.
TEST_F(CpuMem, StoresFollowCodeLineMapsSetLater) {
    std::vector<uint8_t> a1(kRam1Size / 64), a2(kRam2Size / 64), b1(kRam1Size / 64), b2(kRam2Size / 64);
    a1[0x6000 / 64] = a2[0x6000 / 64] = kCodeLineIdle;  // first line of the page
    b1[0x6040 / 64] = b2[0x6040 / 64] = kCodeLineIdle;  // second line
    // Two words into each of the page's first two lines.
    put_words(kCodeBase, {enc_i(kOpSw, 4, 0, 0), enc_i(kOpSw, 4, 0, 4), enc_i(kOpSw, 4, 0, 0x40),
                          enc_i(kOpSw, 4, 0, 0x44), kStopWord});
    struct Step {
        const char* what;
        uint8_t* lines1;
        uint8_t* lines2;
        uint32_t moves;
    };
    const Step steps[] = {
        {"first maps", a1.data(), a2.data(), 2},
        {"second maps", b1.data(), b2.data(), 2},
        {"no maps", nullptr, nullptr, 0},
        {"first maps again", a1.data(), a2.data(), 2},
    };
    for (uint32_t page : {0x80006000u, 0x88006000u}) {
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.what) + (page >> 24 == 0x88 ? " in RAM2" : " in RAM1"));
            zv_set_code_lines(s.lines1, s.lines2);
            for (int pass = 0; pass < 2; ++pass) {  // the second pass hits every time
                cpu.gpr[4] = sext32(page);
                const uint32_t gen = g_code_gen;
                run_at(kCodeBase);
                EXPECT_EQ(g_code_gen - gen, s.moves) << "pass " << pass;
            }
        }
    }
    zv_set_code_lines(nullptr, nullptr);
}

}  // namespace
