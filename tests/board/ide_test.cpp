// The ATA device driven through its registers as the game's driver does,
// checked against the bytes of a generated image.
#include "board/ide.h"

#include <gtest/gtest.h>

#include <cstring>

#include "board/disk.h"
#include "tests/board/disk_fixture.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;
using disk_fixture::image_bytes;
using disk_fixture::sector_bytes;
using test_files::read_bytes;
using test_files::write_file;

namespace {

// Two cylinders of 16 x 63 = 1,008 sectors cover 2,016, so the last 84 sectors lie past the
// default geometry while LBA transfers still reach them.
constexpr uint32_t kSectors = 2100;  // raw image: geometry 2/16/63
// The time passed to one tick, the same unit in which ide.delay is counted.
constexpr int kScanline = 6496;

// Offsets for cs0_read and cs0_write. Offset 7 has two roles: a read returns the status and
// acknowledges the interrupt, while a write starts a command.
enum Reg {
    kData = 0,
    kError = 1,
    kCount = 2,
    kSector = 3,
    kCylLo = 4,
    kCylHi = 5,
    kDriveHead = 6,
    kStatus = 7
};

// The expected value comes from the image generator and not from the disk object, with the first
// byte of each pair in the low half of the word.
uint16_t image_word(uint32_t lba, uint32_t w) {
    std::vector<uint8_t> s = sector_bytes(lba);
    return static_cast<uint16_t>(s[2 * w] | s[2 * w + 1] << 8);
}

// Mixes sector and word number so that a misplaced sector or a shifted word shows. Word 1 of
// sector 10 is (1310 + 7) ^ 0xA5A5 = 0xA080.
uint16_t written_word(uint32_t lba, uint32_t w) {
    return static_cast<uint16_t>((lba * 131 + w * 7) ^ 0xA5A5);
}

class IdeTest : public test_files::TempDir {
  protected:
    void SetUp() override {
        disk.wait_overlay();  // scripts set up again between transfers
        TempDir::SetUp();
        write_file(path("d.img"), image_bytes(kSectors));
        std::string err;
        ASSERT_TRUE(disk.open(path("d.img"), path("d.ovl"), &err)) << err;
        // The disk is attached before the reset because the device takes its default heads and
        // sectors per track from it.
        ide.disk = &disk;
        ide.reset();
    }
    void TearDown() override {
        disk.wait_overlay();  // the writer thread is done with the folder
        TempDir::TearDown();
    }

    // Scanline events until the busy step completes.
    void settle() {
        // The limit of 16 ticks makes a device that stays busy fail the next check instead of
        // hanging the test.
        for (int i = 0; i < 16 && ide.status == Ide::kBusy; ++i) ide.tick(kScanline);
    }
    // Fills the task file without starting anything; the command byte must be written last.
    void select_lba(uint32_t lba, uint8_t count) {
        ide.cs0_write(kCount, count);
        ide.cs0_write(kSector, lba & 0xFF);
        ide.cs0_write(kCylLo, (lba >> 8) & 0xFF);
        ide.cs0_write(kCylHi, (lba >> 16) & 0xFF);
        // 0xE0 selects LBA mode on device 0, and the low four bits carry bits 24 to 27 of the
        // address.
        ide.cs0_write(kDriveHead, 0xE0 | ((lba >> 24) & 0x0F));
    }
    // Sector numbers start at 1 here, while cylinders and heads start at 0.
    void select_chs(uint32_t cylinder, uint32_t head, uint32_t sector, uint8_t count) {
        ide.cs0_write(kCount, count);
        ide.cs0_write(kSector, sector);
        ide.cs0_write(kCylLo, cylinder & 0xFF);
        ide.cs0_write(kCylHi, cylinder >> 8);
        // 0xA0 leaves the LBA bit clear, so the same registers are read as cylinder, head and
        // sector.
        ide.cs0_write(kDriveHead, 0xA0 | head);
    }
    // Reads the fields directly and not through the registers, so checking the address cannot
    // acknowledge an interrupt.
    uint32_t task_file_lba() const {
        return uint32_t(ide.drive_head & 0x0F) << 24 | uint32_t(ide.cyl_hi) << 16 |
               uint32_t(ide.cyl_lo) << 8 | ide.sector;
    }
    void set_multiple(uint8_t n) {
        ide.cs0_write(kCount, n);
        ide.cs0_write(kStatus, 0xC6);
        settle();
        // Acknowledges the interrupt, so the next command starts with the request low.
        ide.cs0_read(kStatus);
    }
    std::vector<uint16_t> identify() {
        ide.cs0_write(kStatus, 0xEC);
        settle();
        // 0x58 is ready with data requested. This read also drops the interrupt, and the request
        // for data ends with word 256, leaving 0x50.
        EXPECT_EQ(ide.cs0_read(kStatus), 0x58);
        std::vector<uint16_t> words;
        for (int i = 0; i < 256; ++i) words.push_back(static_cast<uint16_t>(ide.cs0_read(kData)));
        EXPECT_EQ(ide.status, 0x50);
        return words;
    }

    // Declared before the device that points to it, so it is destroyed after it.
    Disk disk;
    Ide ide;
};

// One command script: the task file, the command, and what the game sees.
struct Transfer {
    const char* name;
    uint8_t command;
    uint32_t lba;
    uint8_t count;
    uint8_t multiple;              // SET MULTIPLE MODE first when non-zero
    // Lists just the blocks that succeed, so it is empty when the first block already fails.
    std::vector<uint32_t> blocks;  // sectors per DRQ block, in order
    bool fails;                    // ends in 0x51 / IDNF after the blocks
    // After success this is the sector following the last one. After a failure it is the first
    // sector of the block that failed, and end_count is what remained from there.
    uint32_t end_lba;
    uint8_t end_count;
};

bool is_write(uint8_t cmd) {
    return cmd == 0x30 || cmd == 0x31 || cmd == 0xC5;
}

TEST_F(IdeTest, TransferScripts) {
    const std::vector<uint32_t> ones256(256, 1);
    // A block that crosses the end is refused whole. The read of 32 from sector 2080 delivers 2080
    // to 2095; the next block would need 2096 to 2111, so it stops at 2096 with 16 left, although
    // 2096 to 2099 exist. A write over the end completes without an error instead.
    const Transfer scripts[] = {
        {"READ SECTORS 3", 0x20, 5, 3, 0, {1, 1, 1}, false, 8, 0},
        {"READ SECTORS 0 means 256", 0x21, 0, 0, 0, ones256, false, 256, 0},
        {"READ MULTIPLE 20 by 16", 0xC4, 100, 20, 16, {16, 4}, false, 120, 0},
        {"READ MULTIPLE 3 by 4", 0xC4, 7, 3, 4, {3}, false, 10, 0},
        {"READ SECTORS stops at the end", 0x20, kSectors - 2, 3, 0, {1, 1}, true, kSectors, 1},
        {"READ MULTIPLE first block past end", 0xC4, kSectors - 10, 16, 16, {}, true, kSectors - 10, 16},
        {"READ MULTIPLE second block past end", 0xC4, kSectors - 20, 32, 16, {16}, true, kSectors - 4, 16},
        {"WRITE SECTORS 2", 0x30, 10, 2, 0, {1, 1}, false, 12, 0},
        {"WRITE SECTORS 0 means 256", 0x31, 1000, 0, 0, ones256, false, 1256, 0},
        {"WRITE MULTIPLE 6 by 4", 0xC5, 40, 6, 4, {4, 2}, false, 46, 0},
        {"WRITE past end is dropped", 0x31, kSectors - 1, 2, 0, {1, 1}, false, kSectors + 1, 0},
    };
    for (const Transfer& t : scripts) {
        SCOPED_TRACE(t.name);
        // Builds the image again, reopens the disk and resets the device, so the overlay size
        // checked at the end belongs to this script alone.
        SetUp();
        // Comes before select_lba because it uses the count register for its own argument.
        if (t.multiple) set_multiple(t.multiple);
        select_lba(t.lba, t.count);
        ide.cs0_write(kStatus, t.command);
        bool write = is_write(t.command);
        uint32_t lba = t.lba;
        for (size_t b = 0; b < t.blocks.size(); ++b) {
            // In a failing script no listed block is the last step, since the device goes busy
            // again and then reports the error.
            bool last = b + 1 == t.blocks.size() && !t.fails;
            if (write) {
                EXPECT_EQ(ide.intrq, b != 0) << b;  // data-out starts without an interrupt
            } else {
                EXPECT_EQ(ide.status, Ide::kBusy);
                // A read needs time before its first block, so the wait comes before the data; for
                // a write it comes after.
                settle();
                EXPECT_TRUE(ide.intrq) << b;
            }
            // Acknowledges the interrupt as the driver would; without this read the next check
            // would find the request still high.
            ASSERT_EQ(ide.cs0_read(kStatus), 0x58) << b;
            EXPECT_FALSE(ide.intrq);
            // lba advances with s and is not reset between blocks, so the expected data runs on
            // through the whole transfer.
            for (uint32_t s = 0; s < t.blocks[b]; ++s, ++lba) {
                for (uint32_t w = 0; w < 256; ++w) {
                    if (write) {
                        ide.cs0_write(kData, written_word(lba, w));
                    } else {
                        ASSERT_EQ(ide.cs0_read(kData), image_word(lba, w)) << "lba " << lba << " word " << w;
                    }
                }
            }
            if (write) {
                // The last word of a block starts the busy step by itself, with no further
                // command.
                EXPECT_EQ(ide.status, Ide::kBusy);
                // Holds for the last block too: the overlay file is written when the command
                // completes, which takes the tick in settle.
                EXPECT_EQ(fs::exists(path("d.ovl")), false) << "flushed before the command ended";
                settle();
                EXPECT_TRUE(ide.intrq);
                // Between blocks the device asks for more data at once; after the last one the
                // common check below expects 0x50.
                if (!last) {
                    EXPECT_EQ(ide.status, 0x58);
                }
            } else if (last) {
                EXPECT_EQ(ide.status, 0x50);
                EXPECT_FALSE(ide.intrq);  // the end of a read raises no interrupt
            }
        }
        if (t.fails) {
            // The refused block also takes its busy time. With an empty block list this is the
            // first wait of the script.
            settle();
            EXPECT_TRUE(ide.intrq);
            EXPECT_EQ(ide.cs0_read(kStatus), 0x51);
            EXPECT_EQ(ide.cs0_read(kError), 0x10);
            EXPECT_EQ(ide.cs0_read(kData), 0);  // nothing to transfer
        } else {
            EXPECT_EQ(ide.cs0_read(kStatus), 0x50);
        }
        EXPECT_EQ(task_file_lba(), t.end_lba);
        EXPECT_EQ(ide.cs0_read(kCount), t.end_count);
        if (write) {
            uint8_t buf[512];
            // A count of 0 stands for 256. The loop ends at the disk size because sectors past it
            // were dropped and cannot be read back.
            for (uint32_t l = t.lba; l < t.lba + (t.count ? t.count : 256u) && l < kSectors; ++l) {
                ASSERT_TRUE(disk.read(l, buf));
                EXPECT_EQ(buf[2] | buf[3] << 8, written_word(l, 1)) << l;
            }
            // For the write over the end, two sectors were sent but just one exists, so the
            // overlay holds min(2, 1) = 1.
            EXPECT_EQ(disk.overlay.size(), std::min<uint32_t>(t.count ? t.count : 256u, kSectors - t.lba));
            EXPECT_FALSE(disk.dirty);  // the overlay went to the writer at the end
            // Waits for the writer thread, since the file may be incomplete before that.
            EXPECT_TRUE(disk.wait_overlay());
            // The file is 8 bytes plus 516 per stored sector, so two sectors give 1,040 bytes.
            EXPECT_EQ(read_bytes(path("d.ovl")).size(), 8 + 516 * disk.overlay.size());
        }
        // Writes go to the overlay, and the base image must stay the same byte for byte.
        EXPECT_EQ(read_bytes(path("d.img")), image_bytes(kSectors));
    }
}

TEST_F(IdeTest, ChsAddressing) {
    // Cylinder 1, head 0, sector 1 is LBA 1,008 with 16 heads and 63 sectors.
    EXPECT_EQ(ide.heads, 16);
    EXPECT_EQ(ide.spt, 63);
    // (0 x 16 + 15) x 63 + 62 = 1,007 is the last sector of cylinder 0, so one step must wrap the
    // sector and the head together.
    select_chs(0, 15, 63, 2);  // LBA 1,007 then 1,008: crosses a cylinder
    ide.cs0_write(kStatus, 0x20);
    for (uint32_t lba : {1007u, 1008u}) {
        settle();
        ASSERT_EQ(ide.cs0_read(kStatus), 0x58);
        for (uint32_t w = 0; w < 256; ++w) ASSERT_EQ(ide.cs0_read(kData), image_word(lba, w)) << lba;
    }
    // The address ends one past the last sector read: 1/0/2 is LBA 1,009, with the head wrapped to
    // 0.
    EXPECT_EQ(ide.cyl_lo, 1);
    EXPECT_EQ(ide.drive_head, 0xA0);
    EXPECT_EQ(ide.sector, 2);

    // INITIALIZE DEVICE PARAMETERS changes the translation.
    ide.cs0_write(kCount, 8);
    // The low four bits are the highest head number, so 3 means 4 heads; the count register gives
    // the sectors per track.
    ide.cs0_write(kDriveHead, 0xA3);
    ide.cs0_write(kStatus, 0x91);
    settle();
    EXPECT_TRUE(ide.intrq);
    EXPECT_EQ(ide.cs0_read(kStatus), 0x50);
    EXPECT_EQ(ide.heads, 4);
    EXPECT_EQ(ide.spt, 8);
    select_chs(2, 1, 3, 1);
    // Worked out with the new values this is 74; the default geometry would give another sector.
    EXPECT_EQ(ide.current_lba(), (2u * 4 + 1) * 8 + 2);

    // A guest that sets zero sectors per track must not divide by zero:
    // zero counts as one in every step of the conversion.
    ide.cs0_write(kCount, 0);
    ide.cs0_write(kDriveHead, 0xA0);
    ide.cs0_write(kStatus, 0x91);
    settle();
    // The zero is stored as given, so each calculation that uses it has to treat it as one.
    EXPECT_EQ(ide.spt, 0);
    EXPECT_EQ(ide.heads, 1);
    // With one head and one sector per track, each sector is a cylinder of its own, so moving on
    // by 5 from 0/0/1 ends at cylinder 5, sector 1.
    select_chs(0, 0, 1, 5);
    ide.cs0_write(kStatus, 0x40);
    settle();
    EXPECT_EQ(ide.cs0_read(kStatus), 0x50);
    EXPECT_EQ(ide.cyl_lo, 5);
    EXPECT_EQ(ide.sector, 1);
    // Set directly because the command cannot produce it: it adds one to the head number, so its
    // smallest result is 1.
    ide.heads = 0;
    select_chs(0, 0, 1, 7);
    ide.cs0_write(kStatus, 0x41);
    settle();
    EXPECT_EQ(ide.cyl_lo, 7);
}

TEST_F(IdeTest, VerifyMovesTheAddressWithoutCheckingTheDisk) {
    // One past 0x00FFFFFF is 0x01000000, so the carry has to pass through three registers into the
    // low bits of the drive register. The address is far beyond the 2,100 sectors.
    select_lba(0x00FFFFFF, 1);
    ide.cs0_write(kStatus, 0x40);
    EXPECT_EQ(ide.status, Ide::kBusy);
    EXPECT_EQ(ide.delay, ide_delay());
    ide.tick(kScanline);  // the default latency ends at the next scanline event
    EXPECT_TRUE(ide.intrq);
    EXPECT_EQ(ide.cs0_read(kStatus), 0x50);
    EXPECT_EQ(ide.sector, 0);
    EXPECT_EQ(ide.cyl_lo, 0);
    EXPECT_EQ(ide.cyl_hi, 0);
    EXPECT_EQ(ide.drive_head & 0x0F, 1);
    EXPECT_EQ(ide.count, 0);
}

// ATA text keeps the first character of each pair in the high byte, the reverse of sector data.
std::string ata_string(const std::vector<uint16_t>& w, int first, int count) {
    std::string s;
    for (int i = first; i < first + count; ++i) {
        s += static_cast<char>(w[i] >> 8);
        s += static_cast<char>(w[i] & 0xFF);
    }
    return s;
}

TEST_F(IdeTest, IdentifyFieldByField) {
    std::vector<uint16_t> w = identify();
    // Starts from all zeros, so a word not listed below is required to be zero.
    std::vector<uint16_t> expect(256, 0);
    expect[0] = 0x045A;
    expect[1] = 2;
    expect[3] = 16;
    // 63 x 512 = 32,256 bytes per track.
    expect[4] = 63 * 512;
    expect[5] = 512;
    expect[6] = 63;
    expect[20] = 3;
    expect[21] = 0x0040;
    expect[22] = 4;
    expect[47] = 0x8010;
    expect[49] = 0x0200;
    expect[51] = 0x0200;
    expect[53] = 0x0001;
    expect[54] = 2;  // 2,100 / (16 x 63)
    expect[55] = 16;
    expect[56] = 63;
    // The capacity under the current geometry, 2 x 16 x 63, is smaller than the 2,100 sectors of
    // words 60 and 61, which count the whole disk.
    expect[57] = 2016;
    expect[58] = 0;
    expect[59] = 0x0110;
    expect[60] = 2100;
    expect[61] = 0;
    EXPECT_EQ(ata_string(w, 10, 10), std::string(20, '0'));
    EXPECT_EQ(ata_string(w, 23, 4), "1.00    ");
    EXPECT_EQ(ata_string(w, 27, 20), "ST9150AG" + std::string(32, ' '));
    for (int i = 0; i < 256; ++i) {
        // Skips the three text fields, which were compared as strings above.
        if ((i >= 10 && i <= 19) || (i >= 23 && i <= 46)) continue;
        EXPECT_EQ(w[i], expect[i]) << "word " << i;
    }
    EXPECT_FALSE(ide.intrq);

    // The game's disk: default geometry 419/13/47, 256,009 sectors.
    Disk game;
    // 419 x 13 x 47 is exactly 256,009, so here the geometry and the sector count agree.
    game.geometry = {419, 13, 47};
    game.sector_count = 256009;
    // This disk is not opened; IDENTIFY needs just its geometry and size.
    ide.disk = &game;
    ide.reset();
    w = identify();
    EXPECT_EQ(w[54], 419);
    // A 32-bit value is split with the low word first: 256,009 is 0x3E809, so word 57 is 0xE809
    // and word 58 is 3.
    EXPECT_EQ(w[57] | w[58] << 16, 256009);
    EXPECT_EQ(w[60] | w[61] << 16, 256009);
    EXPECT_EQ(w[4], static_cast<uint16_t>(47 * 512));

    // Without a disk everything geometric is zero and the current
    // cylinders come from the (zero) geometry.
    ide.disk = nullptr;
    ide.reset();
    w = identify();
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[54], 0);
    EXPECT_EQ(w[60], 0);
}

TEST_F(IdeTest, SetMultipleMode) {
    // None, not a power of two, and above the maximum of 16.
    for (uint8_t bad : {0, 3, 32}) {
        ide.cs0_write(kCount, bad);
        ide.cs0_write(kStatus, 0xC6);
        settle();
        EXPECT_TRUE(ide.intrq);
        EXPECT_EQ(ide.cs0_read(kStatus), 0x51) << int(bad);
        EXPECT_EQ(ide.cs0_read(kError), 0x04);
        // A refused value leaves the earlier setting in place.
        EXPECT_EQ(ide.multiple, 16u);
    }
    set_multiple(4);
    EXPECT_EQ(ide.cs0_read(kStatus), 0x50);
    // The low byte is the current block size, and the 0x0100 above it marks the setting as valid.
    EXPECT_EQ(identify()[59], 0x0104);
    set_multiple(16);
    EXPECT_EQ(identify()[59], 0x0110);
}

TEST_F(IdeTest, DiagnosticResetAndInterruptControl) {
    ide.cs0_write(kStatus, 0x90);
    // The result code is already there while the device is still busy; the interrupt comes later.
    EXPECT_EQ(ide.cs0_read(kError), 0x01);
    EXPECT_EQ(ide.status, Ide::kBusy);
    settle();
    EXPECT_TRUE(ide.intrq);
    EXPECT_EQ(ide.cs1_read(6), 0x50);  // alternate status keeps the request
    EXPECT_TRUE(ide.intrq);
    EXPECT_EQ(ide.cs0_read(kStatus), 0x50);
    EXPECT_FALSE(ide.intrq);

    // nIEN masks only the board's line: the request itself still happens.
    ide.cs1_write(6, 0x02);
    ide.cs0_write(kStatus, 0x10);  // RECALIBRATE
    settle();
    EXPECT_TRUE(ide.intrq);
    EXPECT_EQ(ide.devctl & 0x02, 0x02);

    // SRST in the middle of a read: busy while held, reset state after.
    set_multiple(8);
    select_lba(3, 4);
    ide.cs0_write(kStatus, 0x20);
    settle();
    // One word taken, so the reset arrives with the data request active and the position inside
    // the buffer.
    ide.cs0_read(kData);
    // Bit 2 holds the reset and bit 1 masks the interrupt line. The next write clears bit 2 alone,
    // which releases the reset.
    ide.cs1_write(6, 0x06);
    EXPECT_EQ(ide.cs1_read(6), 0x80);
    ide.cs1_write(6, 0x02);
    // A second device after a plain reset serves as the model. Comparing whole states also covers
    // fields not named here, such as the block size of 8 set above.
    Ide fresh;
    fresh.disk = &disk;
    fresh.reset();
    Ide::State a, b;
    ide.save(a);
    fresh.save(b);
    std::memcpy(b.buffer, a.buffer, sizeof a.buffer);  // the buffer keeps its contents
    // The device control register is the other exception: it holds the last value written, with
    // the mask bit still set.
    b.devctl = 0x02;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(ide.cs0_read(kData), 0);  // the transfer is gone
}

TEST_F(IdeTest, DeviceOneAndUnsupportedCommands) {
    ide.cs0_write(kStatus, 0xEC);
    settle();
    ASSERT_TRUE(ide.intrq);
    // Bit 4 of the drive register selects device 1.
    ide.cs0_write(kDriveHead, 0xB0);
    EXPECT_EQ(ide.cs0_read(kStatus), 0);  // device 1 is absent, but the request is acknowledged
    EXPECT_FALSE(ide.intrq);
    EXPECT_EQ(ide.cs1_read(6), 0);
    ide.cs0_write(kStatus, 0x20);  // ignored
    // Still the IDENTIFY command from before, so the write did not get through.
    EXPECT_EQ(ide.cmd, 0xEC);
    // Offsets that belong to no register read as 0xFF, in both register blocks.
    EXPECT_EQ(ide.cs0_read(8), 0xFF);
    EXPECT_EQ(ide.cs1_read(5), 0xFF);

    ide.cs0_write(kDriveHead, 0xA0);
    for (uint8_t code : {0x50, 0x00, 0xFF}) {
        // The capture has to surround the command write, since the message is printed during that
        // call.
        testing::internal::CaptureStderr();
        ide.cs0_write(kStatus, code);
        char line[64];
        std::snprintf(line, sizeof line, "[ide] comando no soportado 0x%02x\n", code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        // Rejection is immediate: the interrupt is up without a tick, and the delay of -1 means
        // that no step is pending.
        EXPECT_TRUE(ide.intrq);
        EXPECT_EQ(ide.delay, -1);
        EXPECT_EQ(ide.cs0_read(kStatus), 0x51);
        EXPECT_EQ(ide.cs0_read(kError), 0x04);
    }
    // The data port outside a transfer.
    uint32_t pos = ide.pos;
    EXPECT_EQ(ide.cs0_read(kData), 0);
    ide.cs0_write(kData, 0x1234);
    EXPECT_EQ(ide.pos, pos);
}

TEST_F(IdeTest, LatencyBetweenReadBlocks) {
    select_lba(0, 2);
    ide.cs0_write(kStatus, 0x20);
    ide.tick(ide_delay());  // exactly the latency: not yet below zero
    // A step ends when the remaining delay falls below zero, so a tick of exactly the latency
    // leaves the device busy. The other branch covers a latency of 0.
    EXPECT_EQ(ide.status, ide_delay() == 0 ? 0x58 : Ide::kBusy);
    settle();
    for (int i = 0; i < 256; ++i) ide.cs0_read(kData);
    EXPECT_EQ(ide.status, Ide::kBusy);
    // Later blocks of the same command wait a quarter of the first latency.
    EXPECT_EQ(ide.delay, ide_delay() / 4);
    settle();
    EXPECT_EQ(ide.status, 0x58);
}

TEST_F(IdeTest, StateRoundTripContinuesTheTransfer) {
    // Blocks of two sectors split the five into 2, 2 and 1, so the restored copy has to go through
    // two more block changes.
    set_multiple(2);
    select_lba(50, 5);
    ide.cs0_write(kStatus, 0xC4);
    settle();
    // Stops at word 44 of the second sector, in the middle of a block of 512 words.
    for (int i = 0; i < 300; ++i) ide.cs0_read(kData);

    Ide::State s;
    std::memset(static_cast<void*>(&s), 0xFF, sizeof s);  // every byte set, padding too
    // The checks on whole states elsewhere use memcmp, which is sound only if save fills every
    // byte, whatever was there before.
    ide.save(s);
    EXPECT_EQ(s.reserved, 0u);
    EXPECT_EQ(s.pos, 300u);
    EXPECT_EQ(s.len, 512u);
    Ide copy;
    copy.disk = &disk;
    std::string err;
    ASSERT_TRUE(copy.load(s, &err)) << err;
    uint32_t lba = 50;
    for (int i = 300; i < 5 * 256; ++i) {
        // Words 512 and 1024 start new blocks, so both devices are busy there and need the same
        // tick.
        if (i % 512 == 0) {
            copy.tick(kScanline);
            ide.tick(kScanline);
        }
        int a = ide.cs0_read(kData), b = copy.cs0_read(kData);
        ASSERT_EQ(a, b) << i;
        ASSERT_EQ(b, image_word(lba + i / 256, i % 256)) << i;
    }
    EXPECT_EQ(copy.status, 0x50);
}

// Every state the device reaches through its registers is taken back by
// load, and the copy then behaves exactly as the original.
TEST_F(IdeTest, EveryReachableStateLoads) {
    int probes = 0;
    // Saves, validates, loads into a new device and saves again; the two states must match byte
    // for byte. A failed ASSERT leaves the lambda, not the test, so the steps after it still run.
    auto probe = [&](const char* step) {
        Ide::State s;
        ide.save(s);
        std::string err;
        ASSERT_TRUE(Ide::validate(s, &err)) << step << ": " << err;
        Ide copy;
        copy.disk = &disk;
        ASSERT_TRUE(copy.load(s, &err)) << step << ": " << err;
        Ide::State again;
        copy.save(again);
        ASSERT_EQ(std::memcmp(&s, &again, sizeof s), 0) << step;
        probes++;
    };
    // Makes no ticks, so words beyond the end of a block reach the data port while the device is
    // busy, and those states must load too.
    auto words = [&](int n, bool write, const char* step) {
        for (int i = 0; i < n; ++i) {
            if (write) {
                ide.cs0_write(kData, written_word(0, i));
            } else {
                ide.cs0_read(kData);
            }
            // 97 does not divide 256, so the probes fall at different places within the sectors.
            if (i % 97 == 0) probe(step);
        }
        probe(step);
    };
    // Probes after the command, after each tick and after the acknowledgement, which covers the
    // busy states in between.
    auto run = [&](uint8_t cmd, const char* step) {
        ide.cs0_write(kStatus, cmd);
        probe(step);
        for (int i = 0; i < 16 && ide.status == Ide::kBusy; ++i) {
            ide.tick(kScanline);
            probe(step);
        }
        ide.cs0_read(kStatus);
        probe(step);
    };
    probe("reset");
    run(0xEC, "identify");
    words(100, false, "identify, partly read");
    words(156, false, "identify, read");
    select_lba(5, 3);
    run(0x20, "read sectors");
    words(256 + 100, false, "read sectors, mid transfer");
    run(0x00, "unsupported command mid transfer");
    // A read past the end after an earlier transfer: len 0, pos where the
    // last block ended.
    select_lba(kSectors - 1, 2);
    // Sector 2,099 is the last one: the first block succeeds and the second has nothing to read.
    run(0x20, "read sectors");
    words(256, false, "read sectors to the end");
    for (int i = 0; i < 16 && ide.status == Ide::kBusy; ++i) ide.tick(kScanline);
    probe("read past the end");
    EXPECT_EQ(ide.status, 0x51);
    EXPECT_EQ(ide.len, 0u);
    EXPECT_EQ(ide.pos, 256u);
    words(3, false, "data port after the failed read");
    set_multiple(16);
    select_lba(100, 20);
    run(0xC4, "read multiple");
    words(16 * 256 + 10, false, "read multiple, second block");
    select_lba(40, 0);
    // The count of 0 set above starts with 256 sectors remaining, the largest value load accepts.
    run(0xC5, "write multiple of 256");
    words(4096 + 300, true, "write multiple, mid transfer");
    set_multiple(4);
    select_lba(kSectors - 1, 3);
    run(0x30, "write sectors past the end");
    // Sector 2,099 is stored and the next two are past the end, yet the device asks for all three
    // blocks.
    for (int b = 0; b < 3; ++b) {
        words(256, true, "write sectors, block");
        for (int i = 0; i < 16 && ide.status == Ide::kBusy; ++i) ide.tick(kScanline);
        probe("write sectors, block done");
    }
    select_lba(0x00FFFFFF, 1);
    run(0x40, "verify");
    ide.cs0_write(kCount, 3);
    run(0xC6, "set multiple 3");
    ide.cs0_write(kCount, 200);
    // Head number 15 gives 16 heads, the most this register can express.
    ide.cs0_write(kDriveHead, 0xAF);
    run(0x91, "initialize device parameters");
    run(0x90, "diagnostic");
    run(0x10, "recalibrate");
    ide.cs1_write(6, Ide::kNien | Ide::kSrst);
    probe("soft reset held");
    ide.cs1_write(6, Ide::kNien);
    probe("soft reset released");
    ide.cs0_write(kDriveHead, 0xB0);
    run(0xEC, "device 1 selected");
    // Guards against a script that runs through without probing much.
    EXPECT_GT(probes, 100);
}

TEST_F(IdeTest, LoadRefusesOutOfRangeStates) {
    Ide::State good;
    ide.save(good);
    struct Bad {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*spoil)(Ide::State&);
    };
    // Each entry breaks one rule. 4096 + 256 is a whole number of sectors, so just the buffer
    // limit can refuse it; 300 fits the buffer but is not a multiple of 256.
    const Bad cases[] = {
        {"multiple 3", [](Ide::State& s) { s.multiple = 3; }},
        {"multiple 0", [](Ide::State& s) { s.multiple = 0; }},
        {"block 0", [](Ide::State& s) { s.block = 0; }},
        {"block 17", [](Ide::State& s) { s.block = 17; }},
        {"length past the buffer", [](Ide::State& s) { s.len = 4096 + 256; }},
        {"length not whole sectors", [](Ide::State& s) { s.len = 300; }},
        {"position past the buffer", [](Ide::State& s) { s.pos = 4097; }},
        {"remaining 257", [](Ide::State& s) { s.remaining = 257; }},
    };
    // Makes the device differ from the state being loaded, so a load that copied some fields
    // before refusing would be noticed.
    select_lba(9, 9);  // something to lose
    Ide::State before;
    ide.save(before);
    for (const Bad& c : cases) {
        Ide::State s = good;
        c.spoil(s);
        std::string err;
        // The error pointer is optional, in validate and in load.
        EXPECT_FALSE(Ide::validate(s, nullptr)) << c.name;
        EXPECT_FALSE(ide.load(s, &err)) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
        Ide::State after;
        ide.save(after);
        // A refused load must leave the device exactly as it was.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.name;
    }
    // The limits themselves are allowed: a full buffer, a position at its end, 256 sectors left
    // and blocks of 16.
    Ide::State edge = good;
    edge.len = 4096;
    edge.pos = 4096;
    edge.remaining = 256;
    edge.block = 16;
    // Any non-zero value counts as a pending interrupt; it is not a reason to refuse the state.
    edge.intrq = 7;
    EXPECT_TRUE(ide.load(edge, nullptr));
    EXPECT_TRUE(ide.intrq);
    EXPECT_EQ(ide.disk, &disk);  // the disk is not part of the state
}

}  // namespace
