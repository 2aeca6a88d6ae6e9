// The interpreter: guest code runs from its decoded form (cpu_decode.h),
// one indirect jump per instruction to a handler that needs no further
// decoding; delay slots run inside the transfer handlers' flow; the board
// is serviced only at poll points. Instantiations of the loop: one that
// counts instruction statistics and one that does not, each with and
// without the call hook and compiled functions and with and without the
// idle-loop detector. What each instruction
// does is in cpu_ops.inc, shared with the reference loop of the tests.
#include "board/cpu.h"
#include "board/cpu_decode.h"
#include "board/cpu_fpu.h"
#include "board/cpu_idle.h"
#include "board/cpu_mem.h"
#include "board/cpu_seams.h"
#include "board/mips_opcodes.h"

bool g_opstats_on = false;
ZvCallHook g_zv_call_hook = nullptr;

namespace {

constexpr uint32_t kNoPage = 0xFFFFFFFFu;  // never equals (pc & 0xFFFFF003)
// Budget overdraft (one scanline slice) at which the safety poll runs events.
constexpr int64_t kSafetyOverdraw = 6496;

// Whether the call hook or compiled functions are on: the loop for them
// tests them at calls and poll points, the other never does.
bool hooks_on() {
    return g_zv_call_hook || zv_rec_active();
}

// Runs until the statistics switch, the hooks or the idle-loop detector no
// longer match kStats, kHooks and kIdle (they change only outside the loop
// or inside a frame callback), then returns with the record in sync.
template <bool kStats, bool kHooks, bool kIdle>
void run_loop(ZvCpu& cpu) {
#include "board/cpu_op_tables.inc"
    static const ZvHandlers kHandlers = {kOp,          kSpecial,    kRegimm,    &&op_nop,
                                         &&op_load_r0, &&op_decode, &&op_refill};
    // Where straight-line code goes on after a word that came from no
    // decoded page (the bus, an unaligned pc): back through refill.
    static ZvOp kNoPageOps[2] = {{&&op_refill, 0, {}}, {&&op_refill, 0, {}}};

    uint64_t* const R = cpu.gpr;
    uint32_t pc = cpu.pc;
    int64_t cyc = cpu.cycles_left;
    uint32_t w = 0;
    uint32_t page_va = kNoPage;  // virtual page whose decoded form is cached
    ZvCodePage* page = nullptr;
    ZvOp* cur = kNoPageOps;  // the entry of the instruction running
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
    // The compiled-function table is set up before the board runs.
    const bool rec_on = kHooks && zv_rec_active();
    zv_irq_refresh(cpu);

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
        cur = kNoPageOps;           \
        zv_irq_refresh(cpu);        \
    } while (0)
#define IN_SLOT() ((slot_bits & kInSlot) != 0)
// The word after an instruction that was neither a transfer nor a delay
// slot: the next entry of the page (its last entry leads to refill).
#define DISPATCH()                                     \
    do {                                               \
        ++cur;                                         \
        w = cur->w;                                    \
        --cyc;                                         \
        if constexpr (kStats) {                        \
            if (cur->h == &&op_decode) goto op_decode; \
            if (cur->h == &&op_refill) goto op_refill; \
            zv_opstats_count(w, pc);                   \
        }                                              \
        goto * cur->h;                                 \
    } while (0)
// The instruction at pc after a transfer, a delay slot or a restart: looked
// up by address; the delay-slot state moves along.
#define DISPATCH_ST() DISPATCH_AT((slot_bits & ~(kPending | kInSlot)) | ((slot_bits & kPending) << 1))
// The same when the new delay-slot state is known (st_ is what the shift
// above gives for the state at hand).
#define DISPATCH_AT(st_)                                \
    do {                                                \
        if ((pc & 0xFFFFF003u) != page_va) [[unlikely]] \
            goto refill;                                \
        slot_bits = (st_);                              \
        cur = &page->ops[(pc >> 2) & 1023];             \
        w = cur->w;                                     \
        --cyc;                                          \
        if constexpr (kStats) {                         \
            if (cur->h == &&op_decode) goto op_decode;  \
            zv_opstats_count(w, pc);                    \
        }                                               \
        goto * cur->h;                                  \
    } while (0)
// The delay slot of the transfer just executed: the next entry when the
// slot is the word after the transfer on the same page, else by address.
#define DISPATCH_SLOT(seq_)                                                              \
    do {                                                                                 \
        if (!(seq_) || cur[1].h == &&op_refill) DISPATCH_ST();                           \
        slot_bits = (slot_bits & ~(kPending | kInSlot)) | ((slot_bits & kPending) << 1); \
        ++cur;                                                                           \
        w = cur->w;                                                                      \
        --cyc;                                                                           \
        if constexpr (kStats) {                                                          \
            if (cur->h == &&op_decode) goto op_decode;                                   \
            zv_opstats_count(w, pc);                                                     \
        }                                                                                \
        goto * cur->h;                                                                   \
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
// Register fields come decoded with the entry, except in the handlers of
// the opcodes that keep a stamp there (zv_op_is_transfer): those take them
// from the word.
#define RS (cur->f[0])
#define RT (cur->f[1])
#define RD (cur->f[2])
#define SA (cur->f[3])
#define WRS ((w >> 21) & 31)
#define WRT ((w >> 16) & 31)
// For the forms whose writes to r0 are no-ops at decode (never r0 here).
#define SETD(r, v) (R[r] = (v))
#define LOAD(T, va) zv_load<T>(cpu, cyc, va)
#define STORE(T, va, v) zv_store<T>(cpu, cyc, va, v)
#define LOAD64(va) zv_load64(cpu, cyc, va)
#define STORE64(va, v) zv_store64(cpu, cyc, va, v)
#define FORGET_PAGE()      \
    do {                   \
        page_va = kNoPage; \
        cur = kNoPageOps;  \
    } while (0)
// Address of the delay slot of a transfer: the pending target when the
// transfer itself sits in the slot of a taken one.
#define NEXT_PC() (((slot_bits & (kInSlot | kTaken)) == (kInSlot | kTaken)) ? s_target : pc + 4)

fetch:
    // After exceptions and ERET (an interrupt may be taken right after the
    // frame callback that moved the statistics switch).
    if (g_opstats_on != kStats || hooks_on() != kHooks || (g_zv_idle_detector != nullptr) != kIdle)
        [[unlikely]] {
        SYNC();
        return;
    }
    DISPATCH_ST();

// A load into r0 (decoded apart, so that the other loads need not clear
// r0 again): the access, its exceptions and its side effects, no result.
op_load_r0 : {
    const uint32_t va = (uint32_t)R[RS] + (uint32_t)(int32_t)(int16_t)w;
    switch (w >> 26) {
        case mips::kOpLb:
        case mips::kOpLbu:
            (void)LOAD(uint8_t, va);
            break;
        case mips::kOpLh:
        case mips::kOpLhu:
            (void)LOAD(uint16_t, va);
            break;
        case mips::kOpLw:
        case mips::kOpLwu:
            (void)LOAD(uint32_t, va);
            break;
        default:
            (void)LOAD64(va);
            break;
    }
    NEXT();
}

// First use of a line since it was decoded or stored into: decode it and
// run the instruction (the slot state and cycle are already done).
op_decode : {
    zv_decode_line(page, (pc >> 2) & 1023, kHandlers);
    w = cur->w;
    if constexpr (kStats) zv_opstats_count(w, pc);
    goto * cur->h;
}

// Straight-line code ran off its decoded page (the cycle is charged again
// when the word is found).
op_refill:
    ++cyc;
    goto refill;

refill : {
    // Safety poll. Every exception, ERET and restart comes through here, and
    // so does straight-line code at each new page (every word when pc is
    // misaligned or the code lies on the bus). Ordinary code meets a poll
    // point long before it overdraws a whole slice; a stream that never
    // does (a ROM of garbage, a damaged state file) still gets its events.
    if (cyc <= -kSafetyOverdraw) [[unlikely]] {
        SYNC();
        machine_run_events(&cpu);
        if (g_opstats_on != kStats || hooks_on() != kHooks || (g_zv_idle_detector != nullptr) != kIdle)
            return;
        RELOAD();
    }
    uint32_t pa = zv_translate(pc);
    if (!(pc & 3)) {
        if (ZvCodePage* p = zv_code_page(pa, kHandlers)) {
            page_va = pc & ~0xFFFu;
            page = p;
            DISPATCH_ST();
        }
    }
    // Not RAM or ROM (the bus), or an unaligned pc: one word at a time.
    SYNC();
    cur = kNoPageOps;
    w = zv_phys_read<uint32_t>(pa);
    slot_bits = (slot_bits & ~(kPending | kInSlot)) | ((slot_bits & kPending) << 1);
    --cyc;
    if constexpr (kStats) zv_opstats_count(w, pc);
    kNoPageOps[0] = zv_decode_op(w, kHandlers);
    const void* h = kNoPageOps[0].h;
    kNoPageOps[0].h = &&op_refill;  // never takes a stamp
    goto* h;
}

// End of a delay slot: hooks, compiled functions, events and interrupts
// happen only here, and only for calls and poll points.
slot_end : {
    uint32_t target = s_target;
    if (!(slot_bits & (kCall | kPoll))) [[likely]] {
        pc = target;
        DISPATCH_AT(slot_bits & ~kInSlot);
    }
    if constexpr (kHooks) {
        if ((slot_bits & kCall) && g_zv_call_hook) {
            SYNC();
            g_zv_call_hook(target);
            RELOAD();
        }
        if (rec_on) [[unlikely]] {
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
    }
    pc = target;
    if (cyc <= 0) [[unlikely]]
        goto poll_events;
    if (g_irq_pending) [[unlikely]] {
        slot_bits &= ~kInSlot;
        EXC(kExcInterrupt);
    }
    DISPATCH_AT(slot_bits & ~kInSlot);
}

// A poll point with the budget used up: events, then interrupts.
poll_events : {
    slot_bits &= ~kPending;
    SYNC();
    machine_run_events(&cpu);
    RELOAD();
    if (g_irq_pending) {
        slot_bits &= ~kInSlot;
        EXC(kExcInterrupt);
    }
    // The statistics switch and the hooks move only in a frame callback.
    if (g_opstats_on != kStats || hooks_on() != kHooks || (g_zv_idle_detector != nullptr) != kIdle)
        [[unlikely]] {
        slot_bits &= ~kInSlot;
        SYNC();
        return;
    }
    DISPATCH_ST();
}

// --- transfers ---
// A taken transfer: the delay slot comes next, then slot_end. For a target
// fixed in the word (static_), a "not idle" verdict of the detector is kept
// in the transfer's decoded entry, stamped with the code generation it holds
// for (the same test as zv_idle_known_busy, without the lookup).
#define TAKEN(target_, is_call_, rec_poll_, static_)                                                  \
    do {                                                                                              \
        uint32_t self_ = pc;                                                                          \
        uint32_t tgt_ = (target_);                                                                    \
        bool was_slot_ = IN_SLOT();                                                                   \
        pc = next;                                                                                    \
        s_target = tgt_;                                                                              \
        bool poll_ = tgt_ <= self_ || (is_call_);                                                     \
        if (!poll_ && (rec_poll_) && rec_on && zv_rec_lookup(tgt_)) poll_ = true;                     \
        slot_bits = kPending | kTaken | ((is_call_) ? kCall : 0u) | (poll_ ? kPoll : 0u);             \
        if (!was_slot_ && !(is_call_) && kIdle && self_ - tgt_ < kIdleMaxSpan && cyc > 0 &&           \
            g_zv_idle_detector) {                                                                     \
            if ((static_) ? zv_op_stamp(*cur) != g_code_gen + 1 : !zv_idle_known_busy(self_, tgt_)) { \
                SYNC();                                                                               \
                g_zv_idle_detector(cpu, self_, tgt_);                                                 \
                cyc = cpu.cycles_left;                                                                \
                if ((static_) && cur->h != &&op_refill && zv_idle_known_busy(self_, tgt_))            \
                    zv_set_op_stamp(*cur, g_code_gen + 1);                                            \
            }                                                                                         \
        }                                                                                             \
        DISPATCH_SLOT(next == self_ + 4);                                                             \
    } while (0)
#define NOT_TAKEN(likely_)          \
    do {                            \
        if (likely_) {              \
            slot_bits &= ~kTaken;   \
            pc = next + 4;          \
            DISPATCH_ST();          \
        }                           \
        bool seq_ = next == pc + 4; \
        pc = next;                  \
        s_target = next + 4;        \
        slot_bits = kPending;       \
        DISPATCH_SLOT(seq_);        \
    } while (0)
// A branch outside a delay slot (nearly all of them) goes the short way:
// its slot is the next word and the slot state is known at once.
#define BRANCH(cond_, likely_, link_)                                                              \
    do {                                                                                           \
        if (!(slot_bits & kInSlot)) [[likely]] {                                                   \
            uint32_t self_ = pc;                                                                   \
            uint32_t next = pc + 4;                                                                \
            bool taken_ = (cond_);                                                                 \
            if (link_) SET(31, sext32(next + 4));                                                  \
            if (taken_) {                                                                          \
                uint32_t tgt_ = next + ((uint32_t)(int32_t)(int16_t)w << 2);                       \
                uint32_t back_ = tgt_ <= self_ ? kPoll : 0u;                                       \
                pc = next;                                                                         \
                s_target = tgt_;                                                                   \
                slot_bits = kPending | kTaken | back_;                                             \
                if (kIdle && zv_op_stamp(*cur) != g_code_gen + 1 && self_ - tgt_ < kIdleMaxSpan && \
                    cyc > 0 && g_zv_idle_detector) {                                               \
                    SYNC();                                                                        \
                    g_zv_idle_detector(cpu, self_, tgt_);                                          \
                    cyc = cpu.cycles_left;                                                         \
                    if (cur->h != &&op_refill && zv_idle_known_busy(self_, tgt_))                  \
                        zv_set_op_stamp(*cur, g_code_gen + 1);                                     \
                }                                                                                  \
                if (cur[1].h == &&op_refill) [[unlikely]]                                          \
                    DISPATCH_ST();                                                                 \
                slot_bits = kInSlot | kTaken | back_;                                              \
                ++cur;                                                                             \
                w = cur->w;                                                                        \
                --cyc;                                                                             \
                if constexpr (kStats) {                                                            \
                    if (cur->h == &&op_decode) goto op_decode;                                     \
                    zv_opstats_count(w, pc);                                                       \
                }                                                                                  \
                goto * cur->h;                                                                     \
            }                                                                                      \
            NOT_TAKEN(likely_);                                                                    \
        }                                                                                          \
        uint32_t next = NEXT_PC();                                                                 \
        bool taken_ = (cond_);                                                                     \
        if (link_) SET(31, sext32(next + 4));                                                      \
        if (taken_) TAKEN(next + ((uint32_t)(int32_t)(int16_t)w << 2), false, false, true);        \
        NOT_TAKEN(likely_);                                                                        \
    } while (0)
// Each jump has a copy for the usual case, outside a delay slot, where the
// slot is known to be the next word.
#define JUMP(...)                  \
    if (!IN_SLOT()) [[likely]] {   \
        uint32_t next = pc + 4;    \
        __VA_ARGS__;               \
    } else {                       \
        uint32_t next = NEXT_PC(); \
        __VA_ARGS__;               \
    }

#include "board/cpu_ops.inc"
}

}  // namespace

namespace {
template <int kMode>
void run_mode(ZvCpu& cpu) {
    run_loop<(kMode & 4) != 0, (kMode & 2) != 0, (kMode & 1) != 0>(cpu);
}
constexpr void (*kLoops[8])(ZvCpu&) = {run_mode<0>, run_mode<1>, run_mode<2>, run_mode<3>,
                                       run_mode<4>, run_mode<5>, run_mode<6>, run_mode<7>};
}  // namespace

void interp_loop(ZvCpu& cpu) {
    for (;;) {
        const int mode = (g_opstats_on ? 4 : 0) | (hooks_on() ? 2 : 0) | (g_zv_idle_detector ? 1 : 0);
        kLoops[mode](cpu);
    }
}

void zv_run(ZvCpu& cpu) {
    for (;;) {
        try {
            interp_loop(cpu);
        } catch (const ZvRedirect&) {
            cpu.rec_depth = 0;
            cpu.rec_eret = 0;
        }
    }
}
