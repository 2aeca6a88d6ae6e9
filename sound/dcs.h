// The DCS sound board: an ADSP-2105-class DSP at 10 MHz with its ROM
// window, external RAM, command latches, timer and SPORT1 output.
//
// Table of contents (one hop from a member to its file):
//   state block layout ............ this header (DcsState, DcsBank)
//   registers, DAGs ............... dcs_regs.cpp   rreg0 wreg0 rreg3 wreg3
//                                                  update_l dread_dag1 ...
//   ALU, MAC, shifter ............. dcs_units.h    alu_core mac_core
//                                                  shift_core
//                                  dcs_alu.cpp    alu_x alu_op mac_op
//                                                  shift_op
//   decoded form, dispatch ........ dcs_exec.cpp   decode_at exec_word
//                                                  exec_transfer run_slice
//                                                  (DcsOp)
//   one-instruction loops ......... dcs_loop.cpp   dual_loop mac_stretches
//   program flow, interrupts ...... dcs_flow.cpp   cond stacks check_irqs
//                                                  generate_irq core_reset
//   board: ROMs, boot, maps ....... dcs_board.cpp  load_roms boot power_on
//                                                  dcs_reset data_w
//                                                  control_r reset_w
//                                                  ctrl_read ctrl_write
//   timing, timer, SPORT1, queue .. dcs_timing.cpp run_until timer_*
//                                                  sport_tx pump
//                                                  pull_samples
//   wait-loop detector ............ dcs_idle.cpp   idle_jump
//   state record, profile ......... dcs.cpp        save load check_state
//                                                  g_cond g_dcs_prof*
//
// Everything that must survive a snapshot lives in `state`, a plain 13,976-byte
// little-endian block at the start of the object; it is copied raw into
// snapshots and state files, so its padding stays zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// One register bank: the computation registers (indexed by DcsReg), then
// the 64-bit MR (MR0 bits 0-15, MR1 16-31, MR2 32-47).
enum DcsReg : int {
    kAX0,
    kAX1,
    kAY0,
    kAY1,
    kAR,
    kAF,
    kMX0,
    kMX1,
    kMY0,
    kMY1,
    kMF,
    kSI,
    kSE,
    kSB,
    kSR0,
    kSR1
};
struct DcsBank {
    uint16_t r[16];
    uint64_t mr;
};
static_assert(sizeof(DcsBank) == 40);
static_assert(offsetof(DcsBank, r) == 0 && offsetof(DcsBank, mr) == 32);

// Interrupt line and latch slots, in the order they are stored.
enum DcsIrq : int { kIrq0 = 0, kIrq1 = 1, kIrq2 = 2, kSport0Rx = 3, kSport0Tx = 4, kTimerIrq = 5 };

constexpr uint64_t kDcsNever = ~uint64_t(0);
constexpr uint32_t kDcsStateSize = 13976;
// Timer expiry counts reaching this are folded into the start cycle, so the
// 32-bit count never wraps and the schedule stays exact.
constexpr uint32_t kDcsTimerRebase = 0x40000000u;

// The sound board's whole saved state. A file format: do not reorder.
struct DcsState {
    DcsBank bank;  // active register bank
    DcsBank alt;   // secondary bank
    uint32_t pc;
    uint32_t cur_pc;    // address of the instruction being executed
    uint32_t loop_end;  // 0xFFFF: no loop
    uint32_t loop_cond;
    uint32_t cntr;
    uint32_t astat;
    uint32_t sstat;
    uint32_t mstat;
    uint32_t mstat_applied;
    uint32_t astat_clear;  // 0xFFFFFFF0, or 0xFFFFFFF4 in AV latch mode
    uint32_t idle;
    uint32_t i[8];
    uint32_t l[8];
    uint32_t cmask[8];  // circular masks of I0-I7
    uint32_t cbase[8];  // circular bases of I0-I7
    int32_t m[8];
    uint32_t px;
    uint32_t loop_stack[4];  // (end << 4) | termination code
    uint32_t cnt_stack[4];
    uint32_t pc_stack[16];
    uint16_t stat_stack[4][3];  // MSTAT, IMASK, ASTAT
    int32_t pc_sp;
    int32_t cnt_sp;
    int32_t stat_sp;
    int32_t loop_sp;
    uint32_t flag_out, fl0, fl1, fl2;
    uint32_t imask;
    uint32_t icntl;
    uint32_t ifc;
    uint8_t irq_line[6];  // DcsIrq order
    uint8_t reserved0[4];
    uint8_t irq_latch[6];  // DcsIrq order
    uint8_t reserved1[4];
    uint32_t pram[1024];  // internal program RAM, 24-bit words
    uint32_t eram[2048];  // external RAM, 24-bit words
    uint16_t dram[512];   // internal data RAM (0x3800-0x39FF)
    uint16_t ctrl[32];    // control registers (0x3FE0-0x3FFF)
    uint32_t data_bank;
    uint16_t latch_ctl;  // 0x0800 input latch empty, 0x0400 output latch empty
    uint16_t in_latch;
    uint16_t out_latch;
    uint16_t toggle;  // register-5 toggle word, 0 or 6
    uint8_t in_reset;
    uint8_t pad0[3];
    uint32_t ab_ireg;  // autobuffer I register number
    uint32_t ab_len;
    uint32_t ab_mod;
    uint32_t ab_base;
    uint64_t sample_period;     // 1/256 cycle
    uint64_t next_pump;         // kDcsNever: never
    uint64_t pump_step;         // 1/256 cycle, 0: stopped
    uint64_t pump_pos;          // 1/256 cycle
    uint64_t sample_rate_bits;  // double, as its 64-bit pattern
    uint32_t timer_on;
    uint32_t tscale;  // TSCALE + 1
    uint32_t tperiod;
    uint32_t tcount;
    uint32_t tfired;  // expiries since the timer's start
    uint32_t pad1;
    uint64_t tstart;
    uint64_t next_timer;  // kDcsNever: never
    uint64_t cycles;      // DSP cycle counter
    uint32_t commands;    // commands received; survives power-on
    uint32_t pad2;
};
static_assert(sizeof(DcsState) == kDcsStateSize);
static_assert(offsetof(DcsState, bank) == 0);
static_assert(offsetof(DcsState, alt) == 40);
static_assert(offsetof(DcsState, pc) == 80);
static_assert(offsetof(DcsState, cur_pc) == 84);
static_assert(offsetof(DcsState, loop_end) == 88);
static_assert(offsetof(DcsState, loop_cond) == 92);
static_assert(offsetof(DcsState, cntr) == 96);
static_assert(offsetof(DcsState, astat) == 100);
static_assert(offsetof(DcsState, sstat) == 104);
static_assert(offsetof(DcsState, mstat) == 108);
static_assert(offsetof(DcsState, mstat_applied) == 112);
static_assert(offsetof(DcsState, astat_clear) == 116);
static_assert(offsetof(DcsState, idle) == 120);
static_assert(offsetof(DcsState, i) == 124);
static_assert(offsetof(DcsState, l) == 156);
static_assert(offsetof(DcsState, cmask) == 188);
static_assert(offsetof(DcsState, cbase) == 220);
static_assert(offsetof(DcsState, m) == 252);
static_assert(offsetof(DcsState, px) == 284);
static_assert(offsetof(DcsState, loop_stack) == 288);
static_assert(offsetof(DcsState, cnt_stack) == 304);
static_assert(offsetof(DcsState, pc_stack) == 320);
static_assert(offsetof(DcsState, stat_stack) == 384);
static_assert(offsetof(DcsState, pc_sp) == 408);
static_assert(offsetof(DcsState, cnt_sp) == 412);
static_assert(offsetof(DcsState, stat_sp) == 416);
static_assert(offsetof(DcsState, loop_sp) == 420);
static_assert(offsetof(DcsState, flag_out) == 424);
static_assert(offsetof(DcsState, fl0) == 428);
static_assert(offsetof(DcsState, fl1) == 432);
static_assert(offsetof(DcsState, fl2) == 436);
static_assert(offsetof(DcsState, imask) == 440);
static_assert(offsetof(DcsState, icntl) == 444);
static_assert(offsetof(DcsState, ifc) == 448);
static_assert(offsetof(DcsState, irq_line) == 452);
static_assert(offsetof(DcsState, reserved0) == 458);
static_assert(offsetof(DcsState, irq_latch) == 462);
static_assert(offsetof(DcsState, reserved1) == 468);
static_assert(offsetof(DcsState, pram) == 472);
static_assert(offsetof(DcsState, eram) == 4568);
static_assert(offsetof(DcsState, dram) == 12760);
static_assert(offsetof(DcsState, ctrl) == 13784);
static_assert(offsetof(DcsState, data_bank) == 13848);
static_assert(offsetof(DcsState, latch_ctl) == 13852);
static_assert(offsetof(DcsState, in_latch) == 13854);
static_assert(offsetof(DcsState, out_latch) == 13856);
static_assert(offsetof(DcsState, toggle) == 13858);
static_assert(offsetof(DcsState, in_reset) == 13860);
static_assert(offsetof(DcsState, pad0) == 13861);
static_assert(offsetof(DcsState, ab_ireg) == 13864);
static_assert(offsetof(DcsState, ab_len) == 13868);
static_assert(offsetof(DcsState, ab_mod) == 13872);
static_assert(offsetof(DcsState, ab_base) == 13876);
static_assert(offsetof(DcsState, sample_period) == 13880);
static_assert(offsetof(DcsState, next_pump) == 13888);
static_assert(offsetof(DcsState, pump_step) == 13896);
static_assert(offsetof(DcsState, pump_pos) == 13904);
static_assert(offsetof(DcsState, sample_rate_bits) == 13912);
static_assert(offsetof(DcsState, timer_on) == 13920);
static_assert(offsetof(DcsState, tscale) == 13924);
static_assert(offsetof(DcsState, tperiod) == 13928);
static_assert(offsetof(DcsState, tcount) == 13932);
static_assert(offsetof(DcsState, tfired) == 13936);
static_assert(offsetof(DcsState, pad1) == 13940);
static_assert(offsetof(DcsState, tstart) == 13944);
static_assert(offsetof(DcsState, next_timer) == 13952);
static_assert(offsetof(DcsState, cycles) == 13960);
static_assert(offsetof(DcsState, commands) == 13968);
static_assert(offsetof(DcsState, pad2) == 13972);

// Condition table: row c, column a is 1 when condition c holds for ASTAT a.
struct CondTable {
    uint8_t t[16][256];
    CondTable();
};
extern const CondTable g_cond;

// One program-memory address in decoded form (dcs_exec.cpp): the handler
// that runs it, the fields that handler needs, and the word it was made
// from. A fetch that finds that word changed decodes the address again, so
// program-memory writes, boots and replaced state blocks need no notice.
struct DcsOp {
    const void* label;  // the handler in the run loop that decoded the entry
    uint32_t src;       // where the word lives: a byte offset in the Dcs (its zero where nothing is mapped)
    uint32_t word;      // the word this entry was decoded from
    uint16_t kind;      // handler (DcsKind in dcs_exec.cpp)
    uint16_t x, y;      // computation operands: byte offsets in the Dcs (its zero for a Y of 0)
    uint16_t imm;       // immediate value or address
    uint8_t cond;       // condition code
    uint8_t fn;         // computation: ALU function, or 16 + MAC function
    uint8_t z;          // computation result to AF or MF
    uint8_t a, b;       // register slots of the transfer or move (dcs_exec.cpp)
};
static_assert(sizeof(DcsOp) == 32);

// How a run of a one-instruction loop's passes stopped (dcs_loop.cpp):
// with a pass of the loop going on still to run, with the loop ended and
// its last pass still to run, or with the loop ended and its last pass run.
enum class DcsLoopStop : uint8_t { kPassNext, kLastPassNext, kEnded };

class Dcs;
// Execution profile of the DSP program ("ZV_DCSPROF"), printed at exit.
struct DcsProfDump {
    ~DcsProfDump();
};
extern bool g_dcs_prof_on;
extern uint64_t g_dcs_prof[16384];
extern const Dcs* g_dcs_dbg;
extern DcsProfDump g_dcs_prof_dump;

class Dcs {
  public:
    DcsState state{};  // the saved state block; keep it the first member

    Dcs();
    ~Dcs();
    Dcs(const Dcs&) = delete;
    Dcs& operator=(const Dcs&) = delete;

    // Board (dcs_board.cpp).
    // Loads up to eight 512 KB sound ROMs (UTF-8 paths, board order) into the
    // 16 MiB byte image; on failure the board has no ROMs and `err` says why.
    bool load_roms(const std::vector<std::string>& paths, std::string* err = nullptr);
    // Machine reset: clears the block (keeping the command count), empties the
    // queue; with ROMs also resets the core and the board, which boots.
    void power_on();
    void data_w(uint16_t command);  // a command from the main CPU
    uint16_t control_r() const;     // status word: 0x0800 input latch empty
    void reset_w(uint32_t level);   // reset line: 0 holds, non-zero releases
    bool has_roms() const { return !rom_.empty(); }
    const std::vector<uint8_t>& rom_bytes() const { return rom_; }  // 16 MiB or empty

    bool status_high = false;    // status bit reported without ROMs (set by the host)
    bool sound_enabled = false;  // the pump queues samples only when set (by the host)

    // Timing and output (dcs_timing.cpp).
    // Runs the DSP until the cycle counter (10 MHz DSP cycles) reaches
    // `target`; returns the counter.
    uint64_t run_until(uint64_t target);
    // Moves up to `n` of the oldest queued samples into `dst`; returns how many.
    size_t pull_samples(int16_t* dst, size_t n);
    size_t queued_samples() const { return queue_.size() - queue_head_; }
    void drop_samples();         // empties the sample queue
    double sample_rate() const;  // samples per second; 0 before SPORT1 set-up
    // To be called when the block is replaced from outside (a snapshot restore).
    void forget_idle_candidate();

    // State record (dcs.cpp): a u32 size word (13,976), then the block.
    void save(FILE* file) const;
    // Reads a record; on any refusal the board is unchanged and `err` says why.
    // On success the queue is emptied and the wait-loop candidate forgotten.
    bool load(FILE* file, std::string* err = nullptr);
    static constexpr size_t state_bytes() { return 4 + kDcsStateSize; }
    // Checks a block for stack depths, register numbers and timer or serial
    // settings that the emulation could not run from.
    static bool check_state(const DcsState& s, std::string* err = nullptr);

    // Core (public for tests and tools that drive the DSP directly).
    void core_reset();
    void dcs_reset();
    void boot();

  private:
    // Registers and DAGs (dcs_regs.cpp).
    int32_t rreg0(uint32_t code) const;
    void wreg0(uint32_t code, uint32_t value);
    int32_t rreg3(uint32_t code);
    void wreg3(uint32_t code, uint32_t value);
    int32_t rreg(uint32_t group, uint32_t code);
    void wreg(uint32_t group, uint32_t code, uint32_t value);
    void update_l(int n);
    void set_i(int n, uint32_t v);
    void post_modify(int n, int mreg);
    uint16_t dread_dag1(uint32_t instr);
    uint32_t dag1_addr(uint32_t n) const;
    uint16_t dread_dag1_at(uint32_t n, uint32_t mreg);  // I and M chosen already
    uint16_t dread_dag2(uint32_t instr);
    void dwrite_dag1(uint32_t instr, uint16_t v);
    void dwrite_dag2(uint32_t instr, uint16_t v);
    uint16_t pread_dag2(uint32_t instr);
    uint16_t pread_dag2_at(uint32_t n, uint32_t mreg);
    void pwrite_dag2(uint32_t instr, uint16_t v);
    void update_mstat();

    // Decoded form and dispatch (dcs_exec.cpp).
    void decode_at(uint32_t pc);
    void forget_decoded(bool profile);
    uint32_t offset_of(const void* p) const {
        return uint32_t(reinterpret_cast<const uint8_t*>(p) - reinterpret_cast<const uint8_t*>(this));
    }
    // The address is worked out as an integer: the same code, but no
    // pointer check for the sanitizers to add to every handler.
    const void* at(uint32_t offset) const {
        return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(this) + offset);
    }
    uint32_t word_at(uint32_t offset) const {
        uint32_t v;
        std::memcpy(&v, at(offset), 4);
        return v;
    }
    uint32_t operand(uint32_t offset) const {
        uint16_t v;
        std::memcpy(&v, at(offset), 2);
        return v;
    }
    void exec_word(uint32_t op, uint32_t pc);
    void exec_transfer(uint32_t op);
    template <uint32_t N>
    void compute_decoded(const DcsOp& e, bool z);
    void compute_any(uint32_t n, const DcsOp& e, bool z);
    template <uint32_t N>
    uint64_t dual_loop(const DcsOp& e, uint64_t cyc, uint64_t end, DcsLoopStop& stop);
    template <uint32_t N, bool kCountedMac>
    uint64_t dual_passes(const DcsOp& e, uint64_t cyc, uint64_t end, DcsLoopStop& stop);
    template <uint32_t N>
    uint64_t mac_stretches(const DcsOp& e, uint64_t cyc, uint64_t end, DcsLoopStop& stop);
    void run_slice(uint64_t end);
    template <bool kProfile>
    void run_decoded(uint64_t end);

    // Computation units (dcs_alu.cpp).
    uint16_t alu_x(uint32_t code) const;
    uint16_t mac_x(uint32_t code) const;
    void alu_op(uint32_t instr, bool z);
    void mac_op(uint32_t instr, bool z);
    void shift_op(uint32_t instr, int32_t exponent);
    void alu_core(uint32_t f, uint32_t x, uint32_t y, bool z);
    void mac_core(uint32_t f, uint32_t x, uint32_t y, bool z);
    void shift_core(uint32_t sf, uint32_t x, int32_t exponent);
    void compute(uint32_t instr, bool z) {
        if (instr & 0x20000)
            alu_op(instr, z);
        else
            mac_op(instr, z);
    }

    // Program flow (dcs_flow.cpp).
    bool cond(uint32_t code);
    bool jump_cond(uint32_t code);
    void check_irqs();
    void generate_irq(int latch, int source);
    void pc_push(uint32_t v);
    uint32_t pc_pop();
    void cnt_push(uint32_t v);
    uint32_t cnt_pop();
    void stat_push();
    void stat_pop();
    void loop_push(uint32_t v);
    void loop_pop();
    bool loop_more();
    uint32_t loop_exit();

    // Memory maps (dcs_board.cpp).
    uint16_t dm_read(uint32_t addr);
    void dm_write(uint32_t addr, uint16_t v);
    bool dm_write_ram(uint32_t addr, uint16_t v);
    bool dm_read_ram(uint32_t addr, uint16_t& v) const;
    uint32_t pm_read(uint32_t addr) const;
    void pm_write(uint32_t addr, uint32_t v);
    uint16_t ctrl_read(uint32_t index);
    void ctrl_write(uint32_t index, uint16_t value);
    uint16_t rom_word(uint32_t word) const;

    // Timing (dcs_timing.cpp).
    void sport_tx(uint32_t value);
    static uint64_t pump_step_for(uint64_t period, uint32_t len, uint32_t mod);
    static bool pump_ok(const DcsState& s);
    static bool timer_ok(const DcsState& s);
    void pump_stop();
    void pump();
    void timer_fire();
    void timer_enable_changed(bool on);
    void timer_restart();
    void update_timer_count();
    uint32_t timer_count_now() const;
    void set_sample_rate(double r);
    void pulse_irq1();

    // Wait-loop detector (dcs_idle.cpp).
    void idle_jump(uint32_t j, uint32_t t, uint32_t code);
    void idle_snapshot();
    bool idle_same() const;

    std::vector<uint8_t> rom_;           // 16 MiB byte image, or empty
    std::unique_ptr<DcsOp[]> ops_;       // one entry per program-memory address
    bool ops_profile_ = false;           // which run loop's handlers the entries name
    const void* const* labels_[2] = {};  // each run loop's handler table, once it has told it
    bool labels_only_ = false;           // the run loop only tells its table
    const uint32_t zero_ = 0;            // what unmapped program memory and a Y operand of 0 read

    std::vector<int16_t> queue_;  // samples, oldest at queue_head_
    size_t queue_head_ = 0;

    bool skip_ = false;
    struct IdleCand {
        uint32_t jump = ~0u;
        uint32_t target = 0;
        bool eligible = false;
        uint32_t blocker = 0, blocker_word = 0;  // not eligible: the first word that is no wait-loop word
        DcsBank bank{};
        uint32_t astat = 0, mstat = 0, imask = 0, cntr = 0;
        uint32_t i[8]{};
        uint64_t cycles = 0;
    } cand_;
};
