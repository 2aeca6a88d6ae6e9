// The main board's MIPS III CPU (R4600 class, little-endian, 48 TLB entries).
//
// Where each group lives:
//   record and CP0 register numbers ........ this header
//   instruction encodings by name .......... mips_opcodes.h
//   reset, CP0 registers, TLB, exceptions .. cpu_cp0.cpp
//   translation, page map, RAM accessors ... cpu_mem.h, cpu_mem.cpp
//   interpreter loop ....................... cpu_loop.inc (its forms: cpu_loop_*.cpp)
//   the choice of loop, restarts ........... cpu_loop.cpp, cpu_loop_modes.h
//   integer instructions, dispatch tables .. cpu_ops.inc, cpu_op_tables.inc
//   decoded guest code, its invalidation ... cpu_decode.h, cpu_decode.cpp
//   software TLB for data accesses ......... cpu_mem.h, cpu_mem.cpp
//   floating-point unit (COP1) ............. cpu_fpu.h, cpu_fpu.cpp
//   what the loop calls on the board ....... cpu_seams.h (board side: machine_seams.cpp)
//   idle-loop skipping ..................... cpu_idle.h, cpu_idle.cpp
//   compiled-function table, statistics .... cpu_rec.h, cpu_rec.cpp, cpu_rec_table.cpp,
//                                            cpu_opstats.cpp
#pragma once

#include <cstddef>
#include <cstdint>

struct TlbEntry {
    uint32_t page_mask;  // PageMask as written (bits 13..24 used)
    uint32_t entry_hi;   // VPN2 and ASID
    uint32_t entry_lo0;  // PFN << 6 | C | D | V | G, even page
    uint32_t entry_lo1;  // the same for the odd page
};
static_assert(sizeof(TlbEntry) == 16);

inline constexpr int kTlbEntries = 48;

// The whole CPU state. A fixed little-endian layout: copied raw into
// snapshots and written as the CPU block of state files.
struct ZvCpu {
    uint64_t gpr[32];
    uint64_t hi;
    uint64_t lo;
    uint32_t pc;
    uint32_t slot_target;  // where execution goes after the pending delay slot
    uint32_t reserved0;
    uint8_t in_delay_slot;
    uint8_t slot_is_poll;
    uint8_t slot_is_call;
    uint8_t ll_bit;
    uint64_t fpr[32];
    uint32_t fcsr;
    uint8_t pad0[4];
    uint64_t cp0[32];
    TlbEntry tlb[kTlbEntries];
    int64_t cycles_left;    // cycles until the next scanline event
    uint64_t deadline;      // executed cycles = deadline - cycles_left
    uint64_t count_offset;  // added to the derived Count register
    uint8_t reserved1;
    uint8_t pad1[3];
    int32_t rec_depth;
    uint8_t rec_eret;
    uint8_t slot_taken;
    uint8_t pad2[6];
};

static_assert(sizeof(ZvCpu) == 1616);
static_assert(offsetof(ZvCpu, gpr) == 0);
static_assert(offsetof(ZvCpu, hi) == 256);
static_assert(offsetof(ZvCpu, lo) == 264);
static_assert(offsetof(ZvCpu, pc) == 272);
static_assert(offsetof(ZvCpu, slot_target) == 276);
static_assert(offsetof(ZvCpu, reserved0) == 280);
static_assert(offsetof(ZvCpu, in_delay_slot) == 284);
static_assert(offsetof(ZvCpu, slot_is_poll) == 285);
static_assert(offsetof(ZvCpu, slot_is_call) == 286);
static_assert(offsetof(ZvCpu, ll_bit) == 287);
static_assert(offsetof(ZvCpu, fpr) == 288);
static_assert(offsetof(ZvCpu, fcsr) == 544);
static_assert(offsetof(ZvCpu, pad0) == 548);
static_assert(offsetof(ZvCpu, cp0) == 552);
static_assert(offsetof(ZvCpu, tlb) == 808);
static_assert(offsetof(ZvCpu, cycles_left) == 1576);
static_assert(offsetof(ZvCpu, deadline) == 1584);
static_assert(offsetof(ZvCpu, count_offset) == 1592);
static_assert(offsetof(ZvCpu, reserved1) == 1600);
static_assert(offsetof(ZvCpu, pad1) == 1601);
static_assert(offsetof(ZvCpu, rec_depth) == 1604);
static_assert(offsetof(ZvCpu, rec_eret) == 1608);
static_assert(offsetof(ZvCpu, slot_taken) == 1609);
static_assert(offsetof(ZvCpu, pad2) == 1610);

// CP0 register numbers.
enum Cp0Reg : int {
    kCp0Index = 0,
    kCp0Random = 1,
    kCp0EntryLo0 = 2,
    kCp0EntryLo1 = 3,
    kCp0Context = 4,
    kCp0PageMask = 5,
    kCp0Wired = 6,
    kCp0BadVAddr = 8,
    kCp0Count = 9,
    kCp0EntryHi = 10,
    kCp0Compare = 11,
    kCp0Status = 12,
    kCp0Cause = 13,
    kCp0Epc = 14,
    kCp0PRId = 15,
    kCp0Config = 16,
    kCp0ErrorEpc = 30,
};

// Status and Cause bits the CPU honours.
inline constexpr uint32_t kStatusIE = 1u << 0;
inline constexpr uint32_t kStatusEXL = 1u << 1;
inline constexpr uint32_t kStatusERL = 1u << 2;
inline constexpr uint32_t kStatusBEV = 1u << 22;
inline constexpr uint32_t kStatusFR = 1u << 26;
inline constexpr uint32_t kStatusCU1 = 1u << 29;
inline constexpr uint64_t kCauseBD = 1ull << 31;

// A 32-bit result as the 64-bit registers hold it.
inline constexpr uint64_t sext32(uint32_t v) {
    return (uint64_t)(int64_t)(int32_t)v;
}

// Exception codes raised by the CPU.
enum ExcCode : uint32_t {
    kExcInterrupt = 0,
    kExcSyscall = 8,
    kExcBreak = 9,
    kExcReserved = 10,
    kExcTrap = 13,
};

// --- reset, CP0, TLB and exceptions (cpu_cp0.cpp) ---

// Puts the record in its reset state and rebuilds the page map.
void zv_cpu_reset(ZvCpu& cpu);

// Executed cycles so far (deadline - cycles_left).
inline uint64_t zv_executed(const ZvCpu& cpu) {
    return cpu.deadline - (uint64_t)cpu.cycles_left;
}

// Random: 47 - (executed mod (48 - Wired)), Wired bounded to 0..47.
uint32_t tlb_random(const ZvCpu& cpu);
// DMFC0: the 64-bit value of a CP0 register (Count and Random computed).
inline uint64_t read_cp0(const ZvCpu& cpu, int reg) {
    switch (reg) {
        case kCp0Random:
            return tlb_random(cpu);
        case kCp0Count:
            return sext32((uint32_t)(zv_executed(cpu) / 2 + cpu.count_offset));
        default:
            return cpu.cp0[reg & 31];
    }
}
// DMTC0: writes a CP0 register with its side effects.
void write_cp0(ZvCpu& cpu, int reg, uint64_t value);
// MTC0: like write_cp0 with the 32-bit source sign-extended first.
void write_cp0_32(ZvCpu& cpu, int reg, uint32_t value);

// Exception entry: code, address of the faulting instruction, whether that
// instruction sat in a delay slot. Sets pc to the vector.
void take_exception(ZvCpu& cpu, uint32_t code, uint32_t pc, bool in_delay_slot);

// TLBP result: index of the matching entry or 0x80000000.
uint32_t tlb_probe(const ZvCpu& cpu);
void tlb_read(ZvCpu& cpu);              // TLBR
void tlb_write(ZvCpu& cpu, int index);  // TLBWI / TLBWR once the index is chosen
void tlb_write_indexed(ZvCpu& cpu);     // TLBWI
void tlb_write_random(ZvCpu& cpu);      // TLBWR
void eret(ZvCpu& cpu);                  // ERET

// Sets (level true) or clears Cause bit line + 10.
void zv_set_irq_line(ZvCpu& cpu, int line, bool level);
// Whether a poll point would take an interrupt now: IE set, EXL and ERL
// clear, and a requested line enabled in Status. Every change of Status or
// Cause (and of an interrupt line) refreshes it; the interpreter refreshes
// it too whenever it takes the record back from outside code.
extern bool g_irq_pending;
inline void zv_irq_refresh(const ZvCpu& cpu) {
    const uint64_t status = cpu.cp0[kCp0Status];
    g_irq_pending = (status & 7) == 1 && (status & cpu.cp0[kCp0Cause] & 0xFF00);
}

// Optional test hook consulted first by take_exception; when it returns true
// it has handled the exception itself (and set pc). Null in the game.
using ZvExceptionHook = bool (*)(ZvCpu& cpu, uint32_t code, uint32_t pc, bool in_delay_slot);
extern ZvExceptionHook g_zv_exception_hook;

// --- interpreter (cpu_loop.cpp) ---

// Runs the interpreter for good; restarts it after ZvRedirect. Only leaves
// by an exception (ZvQuit or a host's own).
[[noreturn]] void zv_run(ZvCpu& cpu);
// The loop itself, entered at pc with in_delay_slot as stored.
[[noreturn]] void interp_loop(ZvCpu& cpu);
