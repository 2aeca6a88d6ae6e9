// The ATA (IDE) hard-disk device: drive 0 at register level, PIO only.
//
// The board maps the task file into its I/O block (cs0 registers 0-7, cs1
// register 6) and turns `intrq` into CPU interrupt IP3 whenever nIEN
// (`devctl` bit 1) is clear; the scanline clock calls `tick`. The device
// itself never calls into the board.
//
// Member groups and where they live:
//   task file, data port, addressing   ide_regs.cpp     cs0_read/cs0_write, cs1_read/cs1_write,
//                                                       current_lba, set_lba
//   commands and their completion      ide_commands.cpp command, finish_command, tick,
//                                                       fill_read_block, commit_write_block,
//                                                       build_identify, ide_delay
//   reset and the state record         ide_state.cpp    reset, save, load, validate
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Disk;

// Command latency in CPU cycles: "ZV_IDE_DELAY" (read once), else 2,000.
int ide_delay();

// The device's live state, which is at the same time its record in
// snapshots and state files: 8,236 bytes, little-endian, no gaps. The
// values here are the construction values (those of a reset, but for the
// CHS translation and the buffer).
struct IdeState {
    static constexpr uint32_t kBufferWords = 4096;  // 16 sectors

    uint8_t features = 0;
    uint8_t error = 1;
    uint8_t count = 1;
    uint8_t sector = 1;
    uint8_t cyl_lo = 0;
    uint8_t cyl_hi = 0;
    uint8_t drive_head = 0xA0;  // bit 6 LBA, bit 4 device 1, bits 0-3 head
    uint8_t status = 0x50;      // Ide::kReady
    uint8_t devctl = 0;         // bit 1 nIEN, bit 2 SRST
    uint8_t intrq = 0;          // 0 or 1
    uint8_t cmd = 0;
    uint8_t writing = 0;  // 0 or 1: the host is filling the data port
    uint16_t heads = 0;   // current CHS translation
    uint16_t spt = 0;
    uint32_t reserved = 0;   // always 0 (written as 0, ignored on load)
    uint32_t remaining = 0;  // sectors still to transfer
    uint32_t block = 1;      // sectors per data block of this command
    uint32_t multiple = 16;  // sectors per block of READ/WRITE MULTIPLE
    int32_t delay = -1;      // cycles until the pending step completes; -1 none
    uint32_t pos = 0;        // next buffer word of the data port
    uint32_t len = 0;        // words of the current block
    uint16_t buffer[kBufferWords] = {};
};

struct Ide : IdeState {
    using State = IdeState;

    // Status values (BSY 0x80, DRDY 0x40, DSC 0x10, DRQ 0x08, ERR 0x01).
    static constexpr uint8_t kBusy = 0x80;
    static constexpr uint8_t kReady = 0x50;
    static constexpr uint8_t kReadyDrq = 0x58;
    static constexpr uint8_t kReadyErr = 0x51;
    static constexpr uint8_t kDrq = 0x08;
    // Error values.
    static constexpr uint8_t kDiagOk = 0x01;
    static constexpr uint8_t kAbrt = 0x04;
    static constexpr uint8_t kIdnf = 0x10;
    // Device control bits.
    static constexpr uint8_t kNien = 0x02;
    static constexpr uint8_t kSrst = 0x04;

    Disk* disk = nullptr;  // null = no disk

    // Task file.
    int cs0_read(int reg);
    void cs0_write(int reg, unsigned value);
    int cs1_read(int reg);
    void cs1_write(int reg, unsigned value);

    // Commands.
    void command(uint8_t code);
    void finish_command();
    void tick(int cycles);

    // Reset (also the construction values); the buffer keeps its contents.
    // With a disk attached, heads and spt come from its geometry.
    void reset();

    // The live state as a record, and back.
    void save(State& out) const;
    // Takes every field but `disk` back from a state record. A record whose
    // transfer fields are out of range is refused with a message and
    // nothing changes.
    bool load(const State& in, std::string* err = nullptr);
    // The checks of `load` alone, so a caller can validate before it
    // commits anything else.
    static bool validate(const State& in, std::string* err = nullptr);

    // Internal steps.
    uint32_t current_lba() const;
    void set_lba(uint32_t lba);
    void fill_read_block();
    void commit_write_block();
    void build_identify();

  private:
    void busy(int32_t cycles);
    uint32_t chs_heads() const { return heads ? heads : 1u; }
    uint32_t chs_spt() const { return spt ? spt : 1u; }
};

static_assert(Ide::kReady == IdeState{}.status);
static_assert(sizeof(Ide::State) == 8236);
static_assert(offsetof(Ide::State, features) == 0);
static_assert(offsetof(Ide::State, error) == 1);
static_assert(offsetof(Ide::State, count) == 2);
static_assert(offsetof(Ide::State, sector) == 3);
static_assert(offsetof(Ide::State, cyl_lo) == 4);
static_assert(offsetof(Ide::State, cyl_hi) == 5);
static_assert(offsetof(Ide::State, drive_head) == 6);
static_assert(offsetof(Ide::State, status) == 7);
static_assert(offsetof(Ide::State, devctl) == 8);
static_assert(offsetof(Ide::State, intrq) == 9);
static_assert(offsetof(Ide::State, cmd) == 10);
static_assert(offsetof(Ide::State, writing) == 11);
static_assert(offsetof(Ide::State, heads) == 12);
static_assert(offsetof(Ide::State, spt) == 14);
static_assert(offsetof(Ide::State, reserved) == 16);
static_assert(offsetof(Ide::State, remaining) == 20);
static_assert(offsetof(Ide::State, block) == 24);
static_assert(offsetof(Ide::State, multiple) == 28);
static_assert(offsetof(Ide::State, delay) == 32);
static_assert(offsetof(Ide::State, pos) == 36);
static_assert(offsetof(Ide::State, len) == 40);
static_assert(offsetof(Ide::State, buffer) == 44);
