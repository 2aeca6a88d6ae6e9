// The plain reference interpreter, kept for the lockstep tests only: the
// loop as it was before guest code was decoded ahead of time: every
// instruction fetched from memory and dispatched on its opcode fields, every
// data access translated through the page map. The instructions themselves
// are the decoded loop's (cpu_ops.inc), so what the comparison checks is
// the decoded dispatch, the software TLB and the invalidation of decoded
// code: the decoded interpreter must leave exactly the same CPU record and
// memory behind.
#include "tests/board/ref/cpu_loop_ref.h"

#include <cstring>

#include "board/cpu.h"
#include "board/cpu_forms.h"
#include "board/cpu_fpu.h"
#include "board/cpu_idle.h"
#include "board/cpu_mem.h"
#include "board/cpu_seams.h"
#include "board/mips_opcodes.h"

namespace {

constexpr uint32_t kNoPage = 0xFFFFFFFFu;  // never equals (pc & 0xFFFFF003)
// Budget overdraft (one scanline slice) at which the safety poll runs events.
constexpr int64_t kSafetyOverdraw = 6496;

}  // namespace

void ref_run(ZvCpu& cpu) {
    for (;;) {
        try {
            ref_interp_loop(cpu);
        } catch (const ZvRedirect&) {
            cpu.rec_depth = 0;
            cpu.rec_eret = 0;
        }
    }
}

void ref_interp_loop(ZvCpu& cpu) {
#include "board/cpu_op_tables.inc"

    uint64_t* const R = cpu.gpr;
    uint32_t pc = cpu.pc;
    int64_t cyc = cpu.cycles_left;
    uint32_t w = 0;
    uint32_t page_va = kNoPage;  // virtual page whose host pointer is cached
    const uint8_t* page_host = nullptr;
    uint32_t s_target = cpu.slot_target;
    // The delay-slot state, kept in one register while the loop runs and
    // written back to the record (SYNC) before anything outside can look.
    enum : uint32_t {
        kPending = 1,  // the instruction at pc is a delay slot (in_delay_slot)
        kInSlot = 2,   // the instruction executing is a delay slot
        kTaken = 4,    // the pending transfer is taken (slot_taken)
        kPoll = 8,     // ... ends at a poll point (slot_is_poll)
        kCall = 16,    // ... is a call (slot_is_call)
    };
    auto load_state = [&] {
        return (cpu.in_delay_slot ? kPending : 0u) | (cpu.slot_taken ? kTaken : 0u) |
               (cpu.slot_is_poll ? kPoll : 0u) | (cpu.slot_is_call ? kCall : 0u);
    };
    uint32_t slot_bits = load_state();

#define SYNC()                                           \
    do {                                                 \
        cpu.pc = pc;                                     \
        cpu.cycles_left = cyc;                           \
        cpu.slot_target = s_target;                      \
        cpu.in_delay_slot = (slot_bits & kPending) != 0; \
        cpu.slot_taken = (slot_bits & kTaken) != 0;      \
        cpu.slot_is_poll = (slot_bits & kPoll) != 0;     \
        cpu.slot_is_call = (slot_bits & kCall) != 0;     \
    } while (0)
// After a call out of the loop: take back what it may have changed.
#define RELOAD()                    \
    do {                            \
        pc = cpu.pc;                \
        cyc = cpu.cycles_left;      \
        s_target = cpu.slot_target; \
        slot_bits = load_state();   \
        page_va = kNoPage;          \
    } while (0)
#define IN_SLOT() ((slot_bits & kInSlot) != 0)
#define DISPATCH()                                                                       \
    do {                                                                                 \
        if ((pc & 0xFFFFF003u) != page_va) [[unlikely]]                                  \
            goto refill;                                                                 \
        std::memcpy(&w, page_host + (pc & 0xFFF), 4);                                    \
        slot_bits = (slot_bits & ~(kPending | kInSlot)) | ((slot_bits & kPending) << 1); \
        --cyc;                                                                           \
        if (g_opstats_on) [[unlikely]]                                                   \
            zv_opstats_count(w, pc);                                                     \
        goto* kOp[w >> 26];                                                              \
    } while (0)
#define NEXT()                                \
    do {                                      \
        if (slot_bits & kInSlot) [[unlikely]] \
            goto slot_end;                    \
        pc += 4;                              \
        DISPATCH();                           \
    } while (0)
#define EXC(code)                                   \
    do {                                            \
        SYNC();                                     \
        take_exception(cpu, (code), pc, IN_SLOT()); \
        RELOAD();                                   \
        goto fetch;                                 \
    } while (0)
#define IW w
#define CYC() cyc
// The plain form of each handler alone.
#define ZV_FORM_FS(label, operands, ...)
#define ZV_FORM_FS_NS(label, operands, ...)
#define ZV_FORM_FT(label, operands, ...)
#define ZV_FORM_FT_NS(label, operands, ...)
#define ZV_FORM_NS(label, operands, ...)
#define ZV_FORM_TK(label, operands, ...)
#define RS ((w >> 21) & 31)
#define RT ((w >> 16) & 31)
#define RD ((w >> 11) & 31)
#define SA ((w >> 6) & 31)
#define WRS RS
#define WRT RT
#define SETD(r, v) SET(r, v)
// Data accesses through the page map (cycles synced first: the bus may
// look at them).
#define LOAD(T, va) (cpu.cycles_left = cyc, zv_read<T>(va))
#define STORE(T, va, v) (cpu.cycles_left = cyc, zv_write<T>(va, v))
#define LOAD64(va) (cpu.cycles_left = cyc, zv_read64(va))
#define STORE64(va, v) (cpu.cycles_left = cyc, zv_write64(va, v))
#define FORGET_PAGE() (page_va = kNoPage)
// Address of the delay slot of a transfer: the pending target when the
// transfer itself sits in the slot of a taken one.
#define NEXT_PC() (((slot_bits & (kInSlot | kTaken)) == (kInSlot | kTaken)) ? s_target : pc + 4)

fetch:
    DISPATCH();

refill : {
    // Safety poll. Every exception, ERET and restart comes through here, and
    // so does straight-line code at each new page (every word when pc is
    // misaligned or the code lies on the bus). Ordinary code meets a poll
    // point long before it overdraws a whole slice; a stream that never
    // does (a ROM of garbage, a damaged state file) still gets its events.
    if (cyc <= -kSafetyOverdraw) [[unlikely]] {
        SYNC();
        machine_run_events(&cpu);
        RELOAD();
    }
    uint32_t pa = zv_translate(pc);
    if (!(pc & 3)) {
        uint32_t pbase = pa & ~0xFFFu;
        const uint8_t* p = zv_ram_ptr(pbase, 4096);
        if (!p && (pbase & 0xFFF80000) == kBootRomBase && g_boot_rom)
            p = g_boot_rom + (pbase & (kBootRomSize - 1));
        if (p) {
            page_va = pc & ~0xFFFu;
            page_host = p;
            DISPATCH();
        }
    }
    // Not a cacheable page (bus, unaligned pc): one word at a time.
    SYNC();
    w = zv_phys_read<uint32_t>(pa);
    slot_bits = (slot_bits & ~(kPending | kInSlot)) | ((slot_bits & kPending) << 1);
    --cyc;
    if (g_opstats_on) zv_opstats_count(w, pc);
    goto* kOp[w >> 26];
}

// End of a delay slot: hooks, compiled functions, events and interrupts
// happen only here, and only for calls and poll points.
slot_end : {
    uint32_t target = s_target;
    if ((slot_bits & kCall) && g_zv_call_hook) {
        SYNC();
        g_zv_call_hook(target);
        RELOAD();
    }
    if (!(slot_bits & (kCall | kPoll))) {
        pc = target;
        DISPATCH();
    }
    if (zv_rec_active()) {
        if (ZvRecFn fn = zv_rec_lookup(target)) {
            ++g_stat_rec_calls;
            pc = target;
            slot_bits &= ~kPending;
            SYNC();
            fn(&cpu);
            RELOAD();
            goto fetch;
        }
    }
    pc = target;
    if (cyc <= 0) {
        slot_bits &= ~kPending;
        SYNC();
        machine_run_events(&cpu);
        RELOAD();
    }
    uint64_t status = cpu.cp0[kCp0Status];
    if ((status & 7) == 1 && (status & cpu.cp0[kCp0Cause] & 0xFF00)) {
        slot_bits &= ~kInSlot;
        EXC(kExcInterrupt);
    }
    DISPATCH();
}

// --- transfers ---
// A taken transfer: the delay slot comes next, then slot_end (static_: the
// decoded loop's note that the target is fixed in the word; unused here).
#define TAKEN(target_, is_call_, rec_poll_, static_)                                                     \
    do {                                                                                                 \
        uint32_t self_ = pc;                                                                             \
        uint32_t tgt_ = (target_);                                                                       \
        bool was_slot_ = IN_SLOT();                                                                      \
        pc = next;                                                                                       \
        s_target = tgt_;                                                                                 \
        bool poll_ = tgt_ <= self_ || (is_call_);                                                        \
        if (!poll_ && (rec_poll_) && zv_rec_active() && zv_rec_lookup(tgt_)) poll_ = true;               \
        slot_bits = kPending | kTaken | ((is_call_) ? kCall : 0u) | (poll_ ? kPoll : 0u);                \
        if (!was_slot_ && !(is_call_) && self_ - tgt_ < kIdleMaxSpan && cyc > 0 && g_zv_idle_detector && \
            !zv_idle_known_busy(self_, tgt_)) {                                                          \
            SYNC();                                                                                      \
            g_zv_idle_detector(cpu, self_, tgt_);                                                        \
            cyc = cpu.cycles_left;                                                                       \
        }                                                                                                \
        DISPATCH();                                                                                      \
    } while (0)
#define NOT_TAKEN(likely_)        \
    do {                          \
        if (likely_) {            \
            slot_bits &= ~kTaken; \
            pc = next + 4;        \
        } else {                  \
            pc = next;            \
            s_target = next + 4;  \
            slot_bits = kPending; \
        }                         \
        DISPATCH();               \
    } while (0)
#define BRANCH(cond_, likely_, link_)                                                       \
    do {                                                                                    \
        uint32_t next = NEXT_PC();                                                          \
        bool taken_ = (cond_);                                                              \
        if (link_) SET(31, sext32(next + 4));                                               \
        if (taken_) TAKEN(next + ((uint32_t)(int32_t)(int16_t)w << 2), false, false, true); \
        NOT_TAKEN(likely_);                                                                 \
    } while (0)
#define JUMP(...)                  \
    {                              \
        uint32_t next = NEXT_PC(); \
        __VA_ARGS__;               \
    }

#include "board/cpu_ops.inc"
}
