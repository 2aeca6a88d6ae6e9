// What the interpreter calls on the rest of the board. The board supplies
// these (bus.cpp, machine_events.cpp, machine_seams.cpp); while no board is
// started (a bare CPU: test programs, mips_run) they stand in for one: the
// bus reads all ones and drops writes, scanline events only advance time,
// and the boot ROM and code-line pointers are null.
#pragma once

#include <cstdint>

#include "board/cpu.h"

// Thrown out of the loop by the frame callback: ZvQuit ends the run,
// ZvRedirect restarts the loop at the current pc.
struct ZvQuit {};
struct ZvRedirect {};

// --- bus: physical accesses outside RAM, size 1, 2 or 4 bytes ---
// A narrow read returns the addressed lane of the aligned 32-bit register;
// a narrow write passes the data right-aligned.
uint32_t zv_bus_read(uint32_t pa, int size);
void zv_bus_write(uint32_t pa, uint32_t value, int size);

// The lane a narrow read at `address` sees in the aligned 32-bit `value`.
inline uint32_t bus_lane(uint32_t value, uint32_t address, int size) {
    if (size == 4) return value;
    value >>= 8 * (address & 3);
    return size == 2 ? value & 0xFFFF : value & 0xFF;
}

// The program ROM mapped at physical 0x1FC00000 (524,288 bytes), read by
// fetches and loads on the fast path; null sends those to the bus.
inline constexpr uint32_t kBootRomBase = 0x1FC00000;
inline constexpr uint32_t kBootRomSize = 0x80000;
extern const uint8_t* g_boot_rom;

// --- scanline events: one event step per 6,496 cycles while cycles_left <= 0 ---
void machine_run_events(ZvCpu* cpu);

// --- code-line maps: one byte per 64-byte line of RAM1 and RAM2 ---
// A non-zero byte marks a line whose words something relies on: a store
// into it moves g_code_gen. Null maps mark nothing.
extern uint8_t* g_codeline1;
extern uint8_t* g_codeline2;
inline constexpr uint8_t kCodeLineRec = 1;   // holds a compiled function's code
inline constexpr uint8_t kCodeLineIdle = 2;  // holds words of an analysed loop

// --- idle-loop detector: run at taken backward transfers not in a delay
// slot, with cycles_left > 0 and target within kIdleMaxSpan bytes below the
// transfer (longer loops are never idle); null = no skipping. It may change
// only general registers and cycles_left.
inline constexpr uint32_t kIdleMaxSpan = 36;
using ZvIdleDetector = void (*)(ZvCpu& cpu, uint32_t branch_pc, uint32_t target);
extern ZvIdleDetector g_zv_idle_detector;

// --- compiled guest functions ---
using ZvRecFn = void (*)(ZvCpu* cpu);
extern bool g_rec_enabled;
extern const uint32_t zv_rec_count;
extern uint64_t g_stat_rec_calls;
inline bool zv_rec_active() {
    return g_rec_enabled && zv_rec_count != 0;
}
// The native function for a valid compiled function entered at virtual
// address target, or null.
ZvRecFn zv_rec_lookup(uint32_t target);

// --- instruction statistics, counted per fetched word while g_opstats_on ---
extern bool g_opstats_on;
void zv_opstats_count(uint32_t word, uint32_t pc);

// --- call hook: called with the target after every JAL/JALR delay slot ---
using ZvCallHook = void (*)(uint32_t target);
extern ZvCallHook g_zv_call_hook;
