// The board's memory map outside RAM: one table of accesses checked through
// the CPU's own load/store path (kseg1 addresses through translation and the
// RAM/ROM fast path) and through the bus entry points.
#include "board/bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "board/cpu_mem.h"
#include "tests/board/board_fixture.h"

namespace {

// Checks the board's registers, boot ROM and unmapped space through two routes, the CPU's load and
// store templates and the direct zv_bus_read and zv_bus_write calls, and expects them to agree.
// The fixture starts a Machine without sound ROMs, and prepare() puts it in a known state before a
// case runs. Table-driven tests cover single accesses, while others follow sequences such as a
// disk command and its interrupt. BusSweep then compares the two routes with each other over the
// whole I/O block, using snapshots of the board's state instead of expected values.
class BusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m = std::make_unique<Machine>();
        std::string err;
        ASSERT_TRUE(m->init(cart_paths(false), nullptr, &err)) << err;
    }
    // A known state before every access.
    void prepare() {
        m->reset();
        // The bytes of both players' words and of the DIP word all differ, so a wrong lane or a
        // swapped register shows in the value read.
        m->inputs = {0x12345678, 0x9ABCDEF0, 0};
        m->dsw = 0xAABBCCDD;
        m->dcs.status_high = false;
    }
    uint32_t cpu_read(uint32_t pa, int size) {
        // kseg1 maps the low 512 MB of physical space, so pa must stay below 0x20000000. A higher
        // address would merge into the segment bits: 0x20000000 would turn into 0xA0000000, which
        // is physical address 0.
        uint32_t va = 0xA0000000u | pa;
        if (size == 1) return zv_read<uint8_t>(va);
        if (size == 2) return zv_read<uint16_t>(va);
        return zv_read<uint32_t>(va);
    }
    void cpu_write(uint32_t pa, uint32_t v, int size) {
        uint32_t va = 0xA0000000u | pa;
        if (size == 1)
            zv_write<uint8_t>(va, uint8_t(v));
        else if (size == 2)
            zv_write<uint16_t>(va, uint16_t(v));
        else
            zv_write<uint32_t>(va, v);
    }
    // The access functions take no machine argument, so the tests rely on the set-up making this
    // one the board they reach.
    std::unique_ptr<Machine> m;
};

// The bus returns 32 bits even for a narrow read, while the CPU's load keeps only the bytes it
// asked for. An unmapped byte read is 0xFFFFFFFF on the bus and 0xFF in the CPU.
uint32_t size_mask(int size) {
    return size == 4 ? 0xFFFFFFFFu : size == 2 ? 0xFFFFu : 0xFFu;
}

// Assembles a little-endian word. The top byte is cast before its shift because a promoted int
// would overflow into the sign bit for values from 0x80 up.
uint32_t rom_word(const std::vector<uint8_t>& rom, uint32_t off) {
    return rom[off] | rom[off + 1] << 8 | rom[off + 2] << 16 | uint32_t(rom[off + 3]) << 24;
}

struct ReadCase {
    const char* what;
    uint32_t address;
    int size;
    uint8_t test_switch;
    uint32_t expect;  // what the bus entry point returns
};

TEST_F(BusTest, ReadsAgreeOnBothPaths) {
    std::vector<uint8_t> rom = read_bytes(cart_path("rom/cart.bin"));
    ASSERT_EQ(rom.size(), 524288u);
    uint32_t w0 = rom_word(rom, 0);
    // A narrow read expects the register shifted down to the addressed lane: 0x12345678 read at
    // offset 2 gives 0x1234, and at offset 1 as a byte 0x56. The test switch pulls bit 15 of the
    // DIP word low, which turns 0xCC in byte 1 into 0x4C.
    const ReadCase cases[] = {
        {"boot ROM word", 0x1FC00000, 4, 0, w0},
        {"boot ROM upper half", 0x1FC00002, 2, 0, w0 >> 16},
        {"boot ROM byte 3", 0x1FC00003, 1, 0, w0 >> 24},
        {"boot ROM last word (BREAK fill)", 0x1FC7FFFC, 4, 0, 0x0000000D},
        {"boot ROM decode ignores bits 19-31 only", 0x1FC80000, 4, 0, 0xFFFFFFFF},
        {"player 1", 0x10000080, 4, 0, 0x12345678},
        {"player 1 upper half", 0x10000082, 2, 0, 0x1234},
        {"player 1 byte 1", 0x10000081, 1, 0, 0x56},
        {"player 2", 0x10000088, 4, 0, 0x9ABCDEF0},
        {"player 2 byte 3", 0x1000008B, 1, 0, 0x9A},
        {"sound status, input latch full", 0x10000090, 4, 0, 0xFFFFFFFD},
        {"command latch reads all ones", 0x10000098, 4, 0, 0xFFFFFFFF},
        {"DIP word", 0x100000A0, 4, 0, 0xAABBCCDD},
        {"DIP word, test switch on", 0x100000A0, 4, 1, 0xAABB4CDD},
        {"DIP byte 1", 0x100000A1, 1, 0, 0xCC},
        {"DIP byte 1, test switch on", 0x100000A1, 1, 1, 0x4C},
        {"0xA8 reads all ones", 0x100000A8, 4, 0, 0xFFFFFFFF},
        {"latch B0 reads all ones", 0x100000B0, 4, 0, 0xFFFFFFFF},
        {"off the 8-byte stride", 0x10000084, 4, 0, 0xFFFFFFFF},
        {"below the registers", 0x10000000, 4, 0, 0xFFFFFFFF},
        {"end of the block", 0x100001FC, 4, 0, 0xFFFFFFFF},
        {"ATA status", 0x10000138, 4, 0, 0x50},
        {"ATA status, byte", 0x10000138, 1, 0, 0x50},
        {"ATA status window, lane 1", 0x10000139, 1, 0, 0x00},
        {"ATA sector count", 0x10000110, 4, 0, 0x01},
        {"ATA drive/head", 0x10000130, 4, 0, 0xA0},
        {"ATA error", 0x10000108, 4, 0, 0x01},
        {"ATA data outside a transfer", 0x10000100, 4, 0, 0},
        {"ATA alternate status", 0x10000170, 4, 0, 0x50},
        {"ATA alternate status, byte 0", 0x10000170, 1, 0, 0x50},
        {"between task file and control", 0x10000140, 4, 0, 0xFFFFFFFF},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        prepare();
        m->inputs.test = c.test_switch;
        uint32_t bus = zv_bus_read(c.address, c.size);
        EXPECT_EQ(bus, c.expect);
        // The board is set up again because a read can change it: reading the ATA status, for one,
        // acknowledges a pending interrupt.
        prepare();
        m->inputs.test = c.test_switch;
        EXPECT_EQ(cpu_read(c.address, c.size), c.expect & size_mask(c.size));
    }
}

TEST_F(BusTest, UnmappedReadsAreAllOnesWhateverTheSize) {
    for (int size : {1, 2, 4}) {
        EXPECT_EQ(zv_bus_read(0x20000000, size), 0xFFFFFFFFu);
        // The CPU's route needs another unmapped address here, since 0x20000000 does not fit into
        // kseg1.
        EXPECT_EQ(cpu_read(0x0C000001, size), size_mask(size));
    }
}

// Only bit 1 tells the two states apart: 0xFFFFFFFD with the latch full, 0xFFFFFFFF with it empty.
TEST_F(BusTest, SoundStatusShowsAnEmptyInputLatch) {
    prepare();
    m->dcs.status_high = true;  // no ROMs: the status follows this flag
    EXPECT_EQ(zv_bus_read(0x10000090, 4), 0xFFFFFFFFu);
    EXPECT_EQ(cpu_read(0x10000090, 1), 0xFFu);
}

// One store and the whole latch value it must leave. The member pointer lets a single table cover
// different latches.
struct WriteCase {
    const char* what;
    uint32_t address;
    int size;
    uint32_t value;
    uint32_t Machine::*latch;  // null: checked by `check`
    uint32_t expect;
};

TEST_F(BusTest, WritesAgreeOnBothPaths) {
    // A narrow store arrives shifted to its lane with zeros around it: byte 0x04 at lane 1 becomes
    // 0x00000400, and halfword 0xBEEF at lane 2 becomes 0xBEEF0000.
    const WriteCase cases[] = {
        {"latch 80 word", 0x10000080, 4, 0xCAFEF00D, &Machine::latch80, 0xCAFEF00D},
        {"byte 4 at lane 0 shows page 1", 0x10000080, 1, 0x04, &Machine::latch80, 0x00000004},
        {"byte 4 at lane 1 shows page 0", 0x10000081, 1, 0x04, &Machine::latch80, 0x00000400},
        {"halfword at lane 2", 0x10000082, 2, 0xBEEF, &Machine::latch80, 0xBEEF0000},
        {"byte store passes only its byte", 0x10000080, 1, 0x1FF, &Machine::latch80, 0xFF},
        {"latch 88", 0x10000088, 4, 0x00000003, &Machine::latch88, 3},
        {"latch 90", 0x10000090, 4, 0x00000001, &Machine::latch90, 1},
        {"latch 98", 0x10000098, 4, 0x00001234, &Machine::latch98, 0x1234},
        {"latch 98 halfword at lane 2", 0x1000009A, 2, 0x00001234, &Machine::latch98, 0x12340000},
        {"latch B0", 0x100000B0, 4, 0x87654321, &Machine::latchb0, 0x87654321},
        {"latch B0 lane 3", 0x100000B3, 1, 0x87, &Machine::latchb0, 0x87000000},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        prepare();
        // The bus call takes a full word, so the value is cut to size here. cpu_write gets it
        // uncut, which checks that a byte store of 0x1FF delivers only 0xFF.
        zv_bus_write(c.address, c.value & size_mask(c.size), c.size);
        EXPECT_EQ(m.get()->*c.latch, c.expect);
        prepare();
        cpu_write(c.address, c.value, c.size);
        EXPECT_EQ(m.get()->*c.latch, c.expect);
    }
}

TEST_F(BusTest, AtaRegistersThroughTheBlock) {
    for (int path = 0; path < 2; path++) {
        SCOPED_TRACE(path ? "cpu path" : "bus entry point");
        auto wr = [&](uint32_t a, uint32_t v, int size) {
            if (path)
                cpu_write(a, v, size);
            else
                zv_bus_write(a, v, size);
        };
        prepare();
        wr(0x10000110, 5, 4);     // sector count
        wr(0x10000118, 0x77, 1);  // sector number
        // A task file register answers over eight bytes, so 0x118 and 0x11C both reach the sector
        // number and 0x66 replaces 0x77.
        wr(0x1000011C, 0x66, 1);  // same window, lane 0 of its last word
        EXPECT_EQ(m->ide.count, 5);
        EXPECT_EQ(m->ide.sector, 0x66);
        wr(0x10000172, 0x02, 1);  // device control through lane 2: the byte lands above bit 7
        EXPECT_EQ(m->ide.devctl, 0);
        wr(0x10000170, 0x02, 1);
        EXPECT_EQ(m->ide.devctl, 0x02);
    }
}

TEST_F(BusTest, StrobeSendsOnRisingEdgeOnly) {
    prepare();
    uint32_t before = m->dcs.state.commands;
    zv_bus_write(0x10000098, 0x1234, 4);
    zv_bus_write(0x10000090, 2, 4);
    zv_bus_write(0x10000090, 2, 4);  // stays high: nothing
    EXPECT_EQ(m->dcs.state.commands, before + 1);
    zv_bus_write(0x10000090, 0, 4);  // falls: nothing
    EXPECT_EQ(m->dcs.state.commands, before + 1);
    zv_bus_write(0x10000090, 2, 4);
    EXPECT_EQ(m->dcs.state.commands, before + 2);
    // This lowers bit 1 while raising the others, so the next store is a rising edge again. The
    // count must grow by that one edge alone.
    zv_bus_write(0x10000090, 0xFFFFFFFD, 4);  // bit 1 clear, others set
    cpu_write(0x10000090, 0x02, 1);
    EXPECT_EQ(m->dcs.state.commands, before + 3);
}

TEST_F(BusTest, ResetLineFollowsBitZeroOfLatch88) {
    prepare();
    zv_bus_write(0x10000088, 0, 4);
    EXPECT_EQ(m->dcs.state.in_reset, 1);
    cpu_write(0x10000088, 1, 1);
    EXPECT_EQ(m->dcs.state.in_reset, 0);
    // A narrow store replaces the whole latch instead of merging into it: the latch becomes 0x100,
    // so the 1 stored just before is gone and the reset line is asserted.
    cpu_write(0x10000089, 1, 1);  // lands in bit 8: bit 0 is 0 again
    EXPECT_EQ(m->dcs.state.in_reset, 1);
}

TEST_F(BusTest, Ip3FollowsTheDiskRequestAndNien) {
    // In the MIPS Cause register the pending bits start at bit 8, which puts IP3 at bit 11.
    const uint64_t ip3 = 1u << 11;
    prepare();
    zv_bus_write(0x10000138, 0x90, 4);  // EXECUTE DEVICE DIAGNOSTIC
    // Ticking the disk directly raises its request without passing through the board, so Cause
    // stays stale until a register access recomputes it.
    m->ide.tick(Machine::kScanlineCycles);
    ASSERT_TRUE(m->ide.intrq);
    EXPECT_EQ(m->cpu.cp0[kCp0Cause] & ip3, 0u);  // not yet recomputed
    zv_bus_write(0x10000170, 0, 4);              // device control write recomputes
    EXPECT_NE(m->cpu.cp0[kCp0Cause] & ip3, 0u);
    zv_bus_write(0x10000170, 2, 4);  // nIEN masks it
    EXPECT_EQ(m->cpu.cp0[kCp0Cause] & ip3, 0u);
    zv_bus_write(0x10000170, 0, 4);
    // The alternate status has to be read while the request is still pending. The plain status
    // read further down clears it, and the difference between the two could not be seen
    // afterwards.
    EXPECT_EQ(zv_bus_read(0x10000170, 4), 0x50u);  // alternate status: no acknowledge
    EXPECT_TRUE(m->ide.intrq);
    EXPECT_NE(m->cpu.cp0[kCp0Cause] & ip3, 0u);
    EXPECT_EQ(cpu_read(0x10000138, 1), 0x50u);  // status: acknowledges, IP3 falls
    EXPECT_FALSE(m->ide.intrq);
    EXPECT_EQ(m->cpu.cp0[kCp0Cause] & ip3, 0u);
}

TEST_F(BusTest, DataPortMovesOneWordPerAccessWhateverTheLane) {
    prepare();
    zv_bus_write(0x10000130, 0xE0, 4);  // LBA mode
    zv_bus_write(0x10000118, 1, 4);     // LBA 1
    zv_bus_write(0x10000110, 1, 4);
    zv_bus_write(0x10000138, 0x20, 4);  // READ SECTORS
    m->ide.tick(Machine::kScanlineCycles);
    // 0x58 is the idle status 0x50 plus DRQ in bit 3, so the sector is ready to be read from the
    // data port.
    ASSERT_EQ(m->ide.status, 0x58);
    // Word i of sector 1 as the data port should deliver it, low byte first.
    auto w = [](uint32_t i) {
        return uint32_t(cart_disk_byte(1, 2 * i)) | uint32_t(cart_disk_byte(1, 2 * i + 1)) << 8;
    };
    EXPECT_EQ(zv_bus_read(0x10000100, 4), w(0));
    EXPECT_EQ(cpu_read(0x10000100, 2), w(1));
    EXPECT_EQ(zv_bus_read(0x10000102, 2), 0u);  // lane 2 of a 16-bit value, word 2 consumed
    // The fourth access consumes word 3, and lane 1 selects its upper byte.
    EXPECT_EQ(cpu_read(0x10000101, 1), w(3) >> 8);
    // The position counts 16-bit words. Four accesses of 4, 2, 2 and 1 bytes moved it by four, so
    // the access size plays no part.
    EXPECT_EQ(m->ide.pos, 4u);
}

TEST_F(BusTest, RomWritesAreDroppedSilently) {
    prepare();
    // The warning budget is shared by the whole process, so the test compares it with its value on
    // entry and not with the full limit.
    int left_w = bus_warnings_left(BusWarn::UnmappedWrite);
    uint32_t before = zv_bus_read(0x1FC00010, 4);
    testing::internal::CaptureStderr();
    zv_bus_write(0x1FC00010, 0x12345678, 4);
    cpu_write(0x1FC00010, 0x12345678, 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(zv_bus_read(0x1FC00010, 4), before);
    EXPECT_EQ(bus_warnings_left(BusWarn::UnmappedWrite), left_w);
}

// The three kinds count separately and each stops after 16 lines for the
// whole process.
TEST_F(BusTest, WarningsStopAfterSixteenOfAKind) {
    prepare();
    struct Kind {
        BusWarn kind;
        std::function<void(int)> access;
        std::string first_line;
    };
    // The I/O write is reported by its aligned word address and shifted value: byte 0xAB at
    // 0x100000A1 prints as 100000a0 = 0000ab00.
    const Kind kinds[] = {
        {BusWarn::UnmappedRead, [](int i) { zv_bus_read(0x20000000 + 4 * i, 4); },
         "[bus] lectura sin mapear 20000000\n"},
        {BusWarn::UnmappedWrite, [](int i) { zv_bus_write(0x30000000 + 4 * i, 0xAB, 1); },
         "[bus] escritura sin mapear 30000000 = 000000ab\n"},
        {BusWarn::UnmappedIoWrite, [](int i) { zv_bus_write(0x100000A1, 0xAB + i, 1); },
         "[bus] escritura sin mapear 100000a0 = 0000ab00\n"},
    };
    for (const Kind& k : kinds) {
        int left = bus_warnings_left(k.kind);
        testing::internal::CaptureStderr();
        // Seventeen accesses are one more than the limit, so at least the last must stay silent.
        for (int i = 0; i < 17; i++) k.access(i);
        std::string out = testing::internal::GetCapturedStderr();
        int lines = int(std::count(out.begin(), out.end(), '\n'));
        EXPECT_EQ(lines, std::min(left, 16));
        // Earlier tests in the same process may already have spent part of the budget. The first
        // line is predictable only when none of it is gone.
        if (left == kBusWarnLimit) {
            EXPECT_EQ(out.substr(0, k.first_line.size()), k.first_line);
        }
        EXPECT_EQ(bus_warnings_left(k.kind), 0);
        testing::internal::CaptureStderr();
        k.access(99);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_EQ(zv_bus_read(0x20000000, 4), 0xFFFFFFFFu);  // the 17th still reads all ones
}

}  // namespace

namespace {

// Every offset of the I/O block and every size: the CPU's path and the bus
// entry points return the same value and leave the same board state.
class BusSweep : public BusTest {
  protected:
    // Sets the compared fields and the inputs directly, without a full machine reset. Assigning
    // the latches this way sends no strobe and leaves the reset line alone. The command counter is
    // not rewound.
    void light_prepare() {
        m->ide.reset();
        m->latch80 = m->latch88 = m->latch90 = m->latch98 = m->latchb0 = 0;
        m->inputs = {0x12345678, 0x9ABCDEF0, 0};
        m->dsw = 0xAABBCCDD;
        m->dcs.status_high = true;
        m->cpu.cp0[kCp0Cause] = 0;
    }
    // Everything the two routes are compared on. The defaulted equality takes in any field added
    // here, but seen() fills the struct by position and must list its values in the same order.
    struct Seen {
        uint32_t value, l80, l88, l90, l98, lb0, commands;
        uint8_t count, sector, devctl, status;
        uint64_t cause;
        bool intrq;
        bool operator==(const Seen&) const = default;
    };
    Seen seen(uint32_t value) const {
        return {value,
                m->latch80,
                m->latch88,
                m->latch90,
                m->latch98,
                m->latchb0,
                m->dcs.state.commands,
                m->ide.count,
                m->ide.sector,
                m->ide.devctl,
                m->ide.status,
                m->cpu.cp0[kCp0Cause],
                m->ide.intrq != 0};
    }
};

TEST_F(BusSweep, EveryOffsetAndSizeAgrees) {
    prepare();
    for (uint32_t off = 0; off < 0x200; off++) {
        for (int size : {1, 2, 4}) {
            // Only naturally aligned accesses are swept; halfwords at odd offsets, for instance,
            // are left out.
            if (off % size) continue;
            uint32_t a = kIoBase + off;
            SCOPED_TRACE(testing::Message() << std::hex << a << " size " << size);
            // Reads.
            light_prepare();
            // The read runs before seen() takes its snapshot, so side effects of the read are part
            // of the comparison.
            Seen bus = seen(zv_bus_read(a, size) & size_mask(size));
            light_prepare();
            Seen cpu = seen(cpu_read(a, size));
            EXPECT_TRUE(bus == cpu);
            // Writes of a value with every byte different.
            uint32_t v = 0x5A4B3C2Du & size_mask(size);
            // Bit 1 of v is clear at every size, so the sweep never strobes a command. A value
            // with that bit set would advance the counter once per route and make the snapshots
            // differ.
            light_prepare();
            // Unmapped writes may print warnings, which are captured and dropped. The capture has
            // to end within the same pass because GoogleTest allows only one stderr capture at a
            // time.
            testing::internal::CaptureStderr();
            zv_bus_write(a, v, size);
            Seen wbus = seen(0);
            light_prepare();
            cpu_write(a, v, size);
            Seen wcpu = seen(0);
            testing::internal::GetCapturedStderr();
            EXPECT_TRUE(wbus == wcpu);
        }
    }
}

TEST(BusDcsLog, CommandsAreLoggedWhenAsked) {
    if (!std::getenv("ZV_DCSLOG")) GTEST_SKIP() << "run with ZV_DCSLOG set (its own ctest entry)";
    auto m = std::make_unique<Machine>();
    std::string err;
    ASSERT_TRUE(m->init(cart_paths(false), nullptr, &err)) << err;
    m->dcs.status_high = true;
    // The log line quotes the frame and scanline, so both get fixed values.
    m->frame = 7;
    m->scanline = 12;
    // The latch is loaded first and the strobe then sends it. Only the low 16 bits appear in the
    // log, as 1234.
    zv_bus_write(0x10000098, 0xABCD1234, 4);
    testing::internal::CaptureStderr();
    zv_bus_write(0x10000090, 2, 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dcs] frame 7 línea 12: comando 1234 (estado 0800)\n");
}

}  // namespace
