// The board around the DSP: ROM loading, boot, memory maps, latches, reset
// line and control registers.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/sound/dcs_rig.h"

using namespace dsp;

namespace {
// Every byte is 0x11 except the first, which takes `first` so that a test can tell one file from
// another in the loaded image. A size of 0 leaves an empty file. The temporary stream closes at
// the end of its statement, so the data is on disk before the path is returned.
std::string write_file(const std::string& name, size_t size, uint8_t first) {
    std::filesystem::create_directories(rig_dir());
    std::string path = (rig_dir() / name).string();
    std::vector<char> bytes(size, 0x11);
    if (size) bytes[0] = char(first);
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(size));
    return path;
}
}  // namespace

TEST(Board, WithoutRomsTimePassesAndCommandsCount) {
    Dcs d;
    d.power_on();
    EXPECT_FALSE(d.has_roms());
    EXPECT_EQ(d.control_r(), 0);
    d.status_high = true;
    EXPECT_EQ(d.control_r(), 0x0800);
    d.data_w(1);
    d.data_w(2);
    EXPECT_EQ(d.state.commands, 2u);
    // Time must reach the requested cycle even with no program to run.
    EXPECT_EQ(d.run_until(5000), 5000u);
    d.power_on();
    EXPECT_EQ(d.state.commands, 2u);  // the counter survives power-on
    d.reset_w(0);
    EXPECT_EQ(d.state.in_reset, 1);
}

TEST(Board, RomFilesOfTheWrongSizeOrMissing) {
    Dcs d;
    std::string err;
    // One byte less than the 524288 that make 512 KB, so this is the largest size that must still
    // be refused.
    std::string shortf = write_file("short.bin", 524287, 1);
    EXPECT_FALSE(d.load_roms({shortf}, &err));
    EXPECT_EQ(err, shortf + ": tamaño incorrecto (se esperan 512 KB)");
    EXPECT_FALSE(d.has_roms());
    std::string missing = (rig_dir() / "none.bin").string();
    EXPECT_FALSE(d.load_roms({missing}, &err));
    EXPECT_EQ(err, "no se pudo abrir " + missing);
    // Too long is accepted where too short is not: only the first 524288 bytes of the 600000 are
    // used.
    std::string longf = write_file("long.bin", 600000, 0x42);
    std::string okf = write_file("ok.bin", 524288, 0x43);
    ASSERT_TRUE(d.load_roms({longf, okf}, &err)) << err;
    const auto& img = d.rom_bytes();
    // The image has its full 16 MB however few files are given. File byte n lands at offset 2 * n
    // with 0xFF in the odd byte beside it, and the next file starts 0x200000 further on. With two
    // files, 0x400000 is therefore still unfilled.
    ASSERT_EQ(img.size(), 16u << 20);
    EXPECT_EQ(img[0], 0x42);
    EXPECT_EQ(img[1], 0xFF);
    EXPECT_EQ(img[2 * 524287], 0x11);
    EXPECT_EQ(img[2 * 524288], 0xFF);  // past the file: unfilled
    EXPECT_EQ(img[0x200000], 0x43);
    EXPECT_EQ(img[0x400000], 0xFF);
}

TEST(Board, RomWindowAndDataBank) {
    Program p;
    p.emit(dm_rd(dreg(AX0), 0x2000), ld(dreg(AR), 0x80), dm_wr(dreg(AR), 0x3000), dm_rd(dreg(AX1), 0x2000),
           ldi(AR, 0x1234), dm_wr(dreg(AR), 0x3000), dm_rd(dreg(MX0), 0x3000), ldi(AR, 0x0101),
           dm_wr(dreg(AR), 0x3000), dm_rd(dreg(MX1), 0x2002), idle());
    RomSet roms;
    roms.boot(0, p.words());
    roms.data(0x101, 0, {0x5A, 0x6B, 0x7C});
    Dcs d;
    rig_load(d, roms);
    d.run_until(1000);
    // A window read puts the ROM byte in the low half and ones in the high half. Bank 0 at offset
    // 0 is the top byte of the first boot word.
    EXPECT_EQ(d.state.bank.r[kAX0], 0xFF00 | (p.words()[0] >> 16));
    EXPECT_EQ(d.state.bank.r[kAX1], 0xFFFF);  // bank 0x80: beyond the 512 KB of ROM 0
    EXPECT_EQ(d.state.bank.r[kMX0], 0);       // the bank register reads 0
    // Address 0x2002 is offset 2 of bank 0x101, the third byte placed there: 0x7C.
    EXPECT_EQ(d.state.bank.r[kMX1], 0xFF7C);
    EXPECT_EQ(d.state.data_bank, 0x101u);
}

TEST(Board, DataBankKeepsElevenBits) {
    Program p;
    // The write goes to 0x3100, which must reach the same register as 0x3000. 0x1234 & 0x7FF
    // leaves 0x234.
    p.emit(ldi(AR, 0x1234), dm_wr(dreg(AR), 0x3100), idle());
    auto d = rig_run(p);
    EXPECT_EQ(d->state.data_bank, 0x234u);
}

TEST(Board, MemoryMaps) {
    Program p;
    // External RAM: program memory sees 24 bits, data memory bits 8-23.
    p.emit(ld(I(4), 0x0900), ld(M(4), 0), ld(L(4), 0), ld(PX, 0xAB), ldi(AX0, 0x1234),
           comp_pm(MAC_NONE, 0, 0, AX0, 4, 4, true), dm_rd(dreg(AX1), 0x0100),
           // Data write keeps bits 0-7.
           ldi(AY0, 0x5678), dm_wr(dreg(AY0), 0x1100), comp_pm(MAC_NONE, 0, 0, MX0, 4, 4, false),
           move(dreg(MX1), PX),
           // Unmapped program memory: reads 0, writes lost.
           ld(I(5), 0x0500), ld(M(5), 0), ld(L(5), 0), comp_pm(MAC_NONE, 0, 0, AY0, 5, 5, true),
           comp_pm(MAC_NONE, 0, 0, AY1, 5, 5, false),
           // Register 0 always reads all ones; other registers read back.
           dm_wr(dreg(AX0), 0x3FE0), dm_rd(dreg(MY0), 0x3FE0), dm_wr(dreg(AX0), 0x3FE3),
           dm_rd(dreg(MY1), 0x3FE3), dm_rd(dreg(SI), 0x3A00), idle());
    auto d = rig_run(p);
    // The program-memory write stores 0x1234 with PX below it, 0x1234AB. The data write at 0x1100,
    // a mirror of 0x0100, then replaces the upper 16 bits only, giving 0x5678AB.
    EXPECT_EQ(d->state.eram[0x100], 0x5678ABu);
    // Read before the data write, so it still holds the old upper bits.
    EXPECT_EQ(d->state.bank.r[kAX1], 0x1234);
    EXPECT_EQ(d->state.bank.r[kMX0], 0x5678);
    EXPECT_EQ(d->state.bank.r[kMX1], 0xAB);
    EXPECT_EQ(d->state.bank.r[kAY1], 0);
    EXPECT_EQ(d->state.bank.r[kMY0], 0xFFFF);
    EXPECT_EQ(d->state.bank.r[kMY1], 0x1234);
    EXPECT_EQ(d->state.bank.r[kSI], 0);
}

TEST(Board, RegisterFiveToggles) {
    Program p;
    p.emit(ldi(AR, 0x00F1), dm_wr(dreg(AR), 0x3FE5), ldi(AR, 0x00F0), dm_wr(dreg(AR), 0x3FE6),
           dm_rd(dreg(AX0), 0x3FE5), dm_rd(dreg(AX1), 0x3FE5), dm_rd(dreg(AY0), 0x3FE5), idle());
    auto d = rig_run(p);
    // The three reads follow one another with no write between them, yet the middle one differs:
    // reading register 5 changes state, so one read instruction must count as exactly one read.
    EXPECT_EQ(d->state.bank.r[kAX0], 0x00F0);
    EXPECT_EQ(d->state.bank.r[kAX1], 0x00F6);
    EXPECT_EQ(d->state.bank.r[kAY0], 0x00F0);
}

TEST(Board, LatchHandshakeWithTheMainCpu) {
    Program p;
    p.ref(jump(0), "start");
    // IRQ2: answer command + 1 through the output latch.
    p.org(0x04).emit(dm_rd(dreg(AX0), 0x3400), comp(ALU_ADD, X_AX0, Y_AY0), dm_wr(dreg(AR), 0x3400), rti());
    p.org(0x40).at("start").emit(ldi(AY0, 1), ld(ICNTL, 0x04), ld(IMASK, 0x20), idle());
    // RTI returns to the word after IDLE. This jump takes the program back to wait again, without
    // which the second command would find no IDLE loop.
    p.ref(jump(0), "start");
    auto d = rig_boot(p);
    d->run_until(1000);
    EXPECT_EQ(d->control_r(), 0x0C00);
    d->data_w(0x1234);
    // 0x0800 drops as soon as a command is written, before the DSP runs a cycle, and returns when
    // the handler reads 0x3400. 0x0400 drops when the handler writes its answer.
    EXPECT_EQ(d->control_r(), 0x0400);
    EXPECT_EQ(d->state.irq_line[kIrq2], 1);
    d->run_until(2000);
    EXPECT_EQ(d->control_r(), 0x0800);
    EXPECT_EQ(d->state.irq_line[kIrq2], 0);
    EXPECT_EQ(d->state.out_latch, 0x1235);
    d->data_w(0x0041);
    d->run_until(3000);
    EXPECT_EQ(d->state.out_latch, 0x0042);
    EXPECT_EQ(d->state.commands, 2u);
}

TEST(Board, ResetLineHoldsTheDsp) {
    Program p;
    p.emit(comp(ALU_Y_INC, 0, Y_AY0, T), move(dreg(AY0), dreg(AR))).ref(jump(0), "top").at("top");
    // Three instructions a pass, one cycle each: 300 cycles make 100 increments. The loop starts
    // at address 0 and initialises nothing, so a restart there would show any register that reset
    // had cleared.
    Program q;
    q.at("top").emit(comp(ALU_Y_INC, 0, Y_AY0), move(dreg(AY0), dreg(AR))).ref(jump(0), "top");
    auto d = rig_boot(q);
    d->run_until(300);
    EXPECT_EQ(d->state.bank.r[kAR], 100);
    d->reset_w(0);
    // Time still passes while the line is held, but no instruction runs.
    EXPECT_EQ(d->run_until(900), 900u);
    EXPECT_EQ(d->state.pc, 0u);
    d->reset_w(1);
    d->run_until(1200);
    EXPECT_EQ(d->state.bank.r[kAR], 200);  // counting on from where it was: registers kept
}

TEST(Board, SoftwareRebootFromTheCurrentBank) {
    // Bank 0: set up a running pump, switch to bank 1, reboot through
    // register 31 with or without keeping SPORT1 on.
    auto first = [](uint32_t reg31) {
        Program p;
        // The pump takes its buffer from I0, L0 and M0, so these are set before the control
        // writes, and the write to TX1 comes after them.
        p.emit(ld(I(0), 0x3800), ld(L(0), 64), ld(M(0), 1), ldi(AR, 0x0002), dm_wr(dreg(AR), 0x3FEF),
               ldi(AR, 0x0800), dm_wr(dreg(AR), 0x3FFF), ld(TX1, 0), ldi(AR, 1), dm_wr(dreg(AR), 0x3000),
               ldi(AR, int32_t(reg31)), dm_wr(dreg(AR), 0x3FFF), idle());
        return p;
    };
    auto build = [&](uint32_t reg31) {
        Program p = first(reg31);
        Program q;
        q.emit(dm_rd(dreg(AX0), 0x3FFF), ldi(AX1, 0x77), idle());
        RomSet roms;
        roms.boot(0, p.words());
        roms.boot(1, q.words());
        auto d = std::make_unique<Dcs>();
        rig_load(*d, roms);
        return d;
    };
    auto a = build(0x0200);
    a->run_until(200);
    EXPECT_EQ(a->state.bank.r[kAX1], 0x77);
    EXPECT_EQ(a->state.bank.r[kAX0], 0);
    // 0x0200 alone leaves 0x0800 clear, so the reboot also stops the pump; 0x0A00 below carries
    // both bits.
    EXPECT_EQ(a->state.next_pump, kDcsNever);
    // The bank 1 page holds 8 words; the rest of program RAM is bank 0's.
    EXPECT_EQ(a->state.pram[9], first(0x0200).words()[9]);
    EXPECT_EQ(a->state.pram[2], 0x028000u);
    auto b = build(0x0A00);
    b->run_until(200);
    EXPECT_EQ(b->state.bank.r[kAX1], 0x77);
    EXPECT_NE(b->state.next_pump, kDcsNever);
    // The program in bank 1 sets up no pump, so this step, with the 64 of L0 in it, can only come
    // from bank 0's setup.
    EXPECT_EQ(b->state.pump_step, 81920u * 64 / 2);
}

TEST(Board, RebootKeepsAPendingCommand) {
    // Bank 0 takes no interrupts, selects bank 1 and reboots after a delay
    // during which the main CPU sends a command; the program in bank 1 must
    // still receive it, with IRQ2 in level mode (the power-on ICNTL) or in
    // edge mode.
    for (int icntl : {0x00, 0x04}) {
        Program p;
        p.emit(ld(ICNTL, icntl), ldi(AR, 1), dm_wr(dreg(AR), 0x3000), ld(CNTR, 1000));
        // Two NOPs a pass for 1000 passes, about 2000 cycles, so the command sent at cycle 500
        // falls well inside the delay.
        p.ref(do_until(0, CE), "delay").emit(nop()).at("delay").emit(nop());
        p.emit(ldi(AR, 0x0200), dm_wr(dreg(AR), 0x3FFF), idle());
        Program q;
        q.ref(jump(0), "start");
        q.org(0x04).emit(dm_rd(dreg(AX0), 0x3400), ldi(AX1, 0x55), rti());
        // IRQ2 is unmasked only here, after the reboot. In edge mode nothing raises the request
        // again, so the one from cycle 500 has to survive until this point.
        q.org(0x40).at("start").emit(ld(IMASK, 0x20)).at("wait").emit(idle()).ref(jump(0), "wait");
        RomSet roms;
        roms.boot(0, p.words());
        roms.boot(1, q.words());
        auto d = std::make_unique<Dcs>();
        rig_load(*d, roms);
        d->run_until(500);
        d->data_w(0x1234);
        d->run_until(20000);
        EXPECT_EQ(d->state.data_bank, 1u) << icntl;
        EXPECT_EQ(d->state.bank.r[kAX1], 0x55) << icntl;
        EXPECT_EQ(d->state.bank.r[kAX0], 0x1234) << icntl;
        // The bit is set again only because the handler has read the command.
        EXPECT_EQ(d->control_r() & 0x0800, 0x0800) << icntl;
    }
}
