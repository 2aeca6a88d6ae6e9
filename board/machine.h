// The emulated main board of one game run: the CPU record, the program
// ROM, both RAMs, the disk with its ATA device, the sound board and the
// board's I/O latches, plus the last frame picture handed to the host.
//
// Where each group lives:
//   record, paths, host interface ........ this header
//   start-up, reset, run ................. machine.cpp
//   scanline events, vertical blank ...... machine_events.cpp
//   memory map and I/O registers ......... bus.h (inline decode), bus.cpp
//   snapshots ............................ machine_state.cpp
//   state files ("ZV1STATE") ............. machine_statefile.cpp
//   content fingerprint, operator zone ... content_hash.cpp
//   what the interpreter calls ........... machine_seams.cpp
//   call capture ......................... machine_capture.cpp
//
// One board per process: `Machine::init` publishes it through `g_machine`
// and the RAM pointers that the CPU's accessors use, and refuses while
// another board is live (until that one is destroyed).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/cpu.h"
#include "board/cpu_seams.h"
#include "board/disk.h"
#include "board/ide.h"
#include "board/untouched_alloc.h"
#include "sound/dcs.h"

// What the game reads this frame. Words are active low.
struct InputFrame {
    uint32_t p1 = 0xFFFFFFFF;  // player 1, read at 0x10000080
    uint32_t p2 = 0xFFFFFFFF;  // player 2, read at 0x10000088
    uint8_t test = 0;          // 1 = test switch on (clears DIP bit 15)
};

// The host's answer to one frame; any other value counts as Continue.
enum class FrameAction : uint32_t {
    Continue = 0,
    LoadState = 1,
    Reset = 2,
    Quit = 3,
    Redirect = 4,
    RestoreSnapshot = 5,
};

// The files one game run uses (UTF-8 paths).
struct MachinePaths {
    std::string rom;
    std::string disk;
    std::string overlay;             // empty = overlay kept in memory only
    std::vector<std::string> sound;  // board order; empty = no sound ROMs
};

// The board's only way to its host.
class MachineHost {
  public:
    virtual ~MachineHost() = default;
    // `frame` is the board's picture (valid during the call); `in` is the
    // board's input, which the host overwrites with the next frame's.
    virtual FrameAction on_vblank(const uint16_t* frame, InputFrame& in) = 0;
};

// The board's own state beside its devices' records: the I/O latches, the
// scanline and the frame counter. Like the CPU record, the ATA record and
// the sound board's block it is one plain record: the board and each of its
// snapshots are one (as the ATA device is its record), so a capture and a
// restore copy it whole and reset starts it anew but for the frame count;
// the state file's header holds its fields at fixed offsets, placed and
// taken by one walk (machine_statefile.cpp). A field added here is carried
// by all of them.
struct BoardState {
    uint32_t latch80 = 0;  // bit 2: displayed page
    uint32_t latch88 = 0;  // bit 0: sound-board reset line
    uint32_t latch90 = 0;  // bit 1: command strobe
    uint32_t latch98 = 0;  // the command
    uint32_t latchb0 = 0;  // kept, no effect
    int32_t scanline = 0;  // 0..260
    uint64_t frame = 0;    // frames completed since construction (reset keeps it)

    bool operator==(const BoardState&) const = default;
};
static_assert(sizeof(BoardState) == 32);
static_assert(offsetof(BoardState, latch80) == 0);
static_assert(offsetof(BoardState, latchb0) == 16);
static_assert(offsetof(BoardState, scanline) == 20);
static_assert(offsetof(BoardState, frame) == 24);

class Machine : public BoardState {
  public:
    static constexpr uint32_t kRomSize = 524288;
    static constexpr uint32_t kRam1Bytes = 524288;
    static constexpr uint32_t kRam2Bytes = 8388608;
    static constexpr uint32_t kCodeLines1 = kRam1Bytes / 64;
    static constexpr uint32_t kCodeLines2 = kRam2Bytes / 64;
    static constexpr int kScanlineCycles = 6496;
    static constexpr int kScanlines = 261;
    static constexpr int kVblankLine = 240;
    static constexpr int kFbWidth = 320;
    static constexpr int kFbHeight = 240;
    static constexpr uint32_t kPage0 = 0x30000;  // displayed while latch80 bit 2 is clear
    static constexpr uint32_t kPage1 = 0x58000;  // displayed while it is set

    // Complete state of one frame, for rollback. The RAM copies hold only
    // the pages that were ever non-zero when a capture ran; every other
    // page is zero and has never been touched (16 snapshots of 8.5 MB of
    // mostly unused RAM would otherwise cost the first frames of a match
    // the page faults of 136 MB).
    struct Snapshot : BoardState {
        static constexpr size_t kPageBytes = 4096;
        using Bytes = std::vector<uint8_t, UntouchedAllocator<uint8_t>>;

        ZvCpu cpu{};
        Bytes ram1;
        Bytes ram2;
        // Per page of ram1, then of ram2: written by a capture at least once.
        std::vector<bool> held;
        std::vector<uint8_t> dcs;
        Ide::State ide{};
        std::map<uint32_t, std::vector<uint8_t>> overlay;
        uint64_t overlay_generation = ~uint64_t{0};

        // Never filled: latches and scanline 0, frame all ones.
        Snapshot() { frame = ~uint64_t{0}; }

        // The board and capture epoch the RAM copies are current for: the
        // next capture into this snapshot by that board copies only the
        // pages written since (0: no board, everything is copied).
        uint64_t board = 0;
        uint64_t epoch = 0;

        // FNV mixing of every 8-byte word of ram1, then of ram2 (as
        // fnv_mix_range over each), without touching the pages never held.
        uint64_t mix_ram(uint64_t h) const;
    };

    ZvCpu cpu{};
    std::vector<uint8_t> rom;
    std::vector<uint8_t> ram1;
    std::vector<uint8_t> ram2;
    std::vector<uint8_t> codeline1;
    std::vector<uint8_t> codeline2;
    Disk disk;
    Ide ide;
    Dcs dcs;
    MachineHost* host = nullptr;  // not owned; null = no frame callback
    InputFrame inputs;
    uint32_t dsw = 0xFFFFFFFF;
    // The latches, scanline and frame counter: the BoardState base.
    uint16_t fb[kFbWidth * kFbHeight] = {};
    std::string pending_state;                   // state file for LoadState; empty = none
    const Snapshot* pending_snapshot = nullptr;  // for RestoreSnapshot; not owned

    Machine() : board_id_(next_board_id()) {}
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Start-up from the game's files; false with a message on failure.
    bool init(const MachinePaths& paths, MachineHost* host, std::string* err);
    // Power-on reset of CPU, RAM, ATA device and sound board.
    void reset();
    // Runs the CPU until the host answers Quit; then writes the disk
    // overlay and returns whether that succeeded.
    bool run();
    // Scanline events while cycles_left <= 0.
    void run_events(ZvCpu* cpu);
    // Frame copy, host callback and its action.
    void vblank();
    // Leaves the frame callback for a restart of the interpreter at the
    // CPU's pc, sampling interrupts first as the poll point does when the
    // callback returns normally.
    [[noreturn]] void redirect();

    // Memory map outside RAM (bus.h, bus.cpp).
    uint32_t bus_read(uint32_t address, int size);
    void bus_write(uint32_t address, uint32_t value, int size);
    void io_write32(uint32_t address, uint32_t value);

    // Snapshots (machine_state.cpp). Restoring one that was never filled
    // changes nothing.
    void snapshot(Snapshot& out) const;
    void restore(const Snapshot& s);

    // State files (machine_statefile.cpp): header, CPU record, both RAMs,
    // the ATA record and the sound-board record; the disk overlay is not in
    // them. Loading checks everything before it changes anything; a refused
    // file prints the "[state]" line and leaves the board as it was.
    static constexpr uint64_t kStateFileBytes = 8936792;
    bool save_state(const std::string& path, std::string* err = nullptr) const;
    bool load_state(const std::string& path, std::string* err = nullptr);
    // Cheap check for save slots: header and exact size, nothing loaded.
    static bool state_valid(const std::string& path);
    // The whole check that load_state makes, with nothing loaded.
    static bool state_loadable(const std::string& path, std::string* err = nullptr);

    // Call capture (machine_capture.cpp): writes "ram1.bin", "ram2.bin",
    // "rom.bin" and merges the call targets seen so far into "entries.txt"
    // of the existing folder `dir`; true only when all four were written.
    bool dump_capture(const std::string& dir);

    // Writes a snapshot as a state file (the same bytes save_state would
    // have written at that frame).
    static bool save_snapshot(const Snapshot& s, const std::string& path, std::string* err = nullptr);

    // Content fingerprint and operator zone (content_hash.cpp): the
    // fingerprint of the game data this board runs, and disk sectors 2..18.
    uint64_t content_hash() const;
    std::vector<uint8_t> operator_blob() const;
    bool set_operator_blob(const std::vector<uint8_t>& blob);

    // What the host uses of the board: its sound output, the disk overlay
    // and the picture it showed last.
    // The sound board queues samples only while its output is on; turning
    // it off drops what is queued.
    void set_sound_output(bool on) {
        dcs.sound_enabled = on;
        if (!on) dcs.drop_samples();
    }
    // Status bit the sound board reports while it runs without ROMs.
    void set_sound_status_high(bool high) { dcs.status_high = high; }
    // Moves every queued sample into `out` (resized to them) and returns
    // how many; with none queued `out` stays as it is and 0 is returned.
    size_t take_samples(std::vector<int16_t>& out) {
        size_t n = dcs.queued_samples();
        if (n == 0) return 0;
        out.resize(n);
        return dcs.pull_samples(out.data(), n);
    }
    // Samples per second of the sound output; 0 or less while not known.
    double sound_rate() const { return dcs.sample_rate(); }
    // Hands the disk overlay to its writer thread when it changed; returns
    // at once.
    void queue_overlay() { disk.queue_overlay(); }
    // Waits for the overlay write in progress; false, with the reason, when
    // the last one failed.
    bool wait_overlay(std::string* err = nullptr) { return disk.wait_overlay(err); }
    // Failure episodes of the overlay writer so far (a new one after every
    // success), and the file it writes.
    uint64_t overlay_failures() const { return disk.overlay_failures(); }
    const std::string& overlay_path() const { return disk.overlay_path; }
    // The host's copy of the last picture it was handed (screenshots, slot
    // thumbnails); apart from `fb`, which frames re-simulated in online play
    // overwrite without showing. Black until the first one.
    void keep_last_frame(const uint16_t* pixels) {
        std::copy_n(pixels, last_frame_.size(), last_frame_.begin());
    }
    const uint16_t* last_frame() const { return last_frame_.data(); }

    // Executed CPU cycles so far.
    uint64_t executed() const { return zv_executed(cpu); }

    // To be called after writing ram1 or ram2 from outside the board (the
    // board's own stores are tracked page by page): the next capture and
    // restore then look at every page again.
    void ram_written_outside();

  private:
    std::vector<uint16_t> last_frame_ = std::vector<uint16_t>(kFbWidth * kFbHeight);

    // init's steps; *what names the part being allocated.
    bool init_parts(const MachinePaths& paths, MachineHost* host, std::string* err, const char** what);

    // Captures (machine_state.cpp): per page of ram1, then of ram2, the
    // epoch at which it last changed; an epoch passes at every capture and
    // restore. `board_id_` is never shared by two boards of one process.
    mutable std::vector<uint64_t> page_epoch_;
    mutable uint64_t epoch_ = 0;
    const uint64_t board_id_;
    static uint64_t next_board_id();
    uint64_t take_dirty_pages() const;

    uint32_t io_read32(uint32_t address);
    uint32_t sound_status();
    void catch_up_sound() { dcs.run_until(executed() / 10); }
    void update_ip3();
    void send_command();
    // The common end of restore and load_state, once CPU, memories and
    // devices are back: the board's own record, then the page map and
    // decoded code made anew.
    void resume(const BoardState& board);
};

// The board of this process (set by Machine::init) and its memories.
extern Machine* g_machine;

// Where the compiled-function table came from (hashed into the content
// fingerprint); the table itself is empty.
extern const char* const zv_rec_source;

// Installs the call hook that keeps every call target for dump_capture.
void zv_enable_call_capture();
