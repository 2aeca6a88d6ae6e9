// The interpreter: guest code runs from its decoded form (cpu_decode.h),
// one indirect jump per instruction to a handler that needs no further
// decoding; delay slots run inside the transfer handlers' flow; the board
// is serviced only at poll points. Two instantiations of the loop: one that
// counts instruction statistics and one that does not.
#include <cstring>
#include <iterator>

#include "board/cpu.h"
#include "board/cpu_decode.h"
#include "board/cpu_fpu.h"
#include "board/cpu_idle.h"
#include "board/cpu_mem.h"
#include "board/cpu_seams.h"

bool g_opstats_on = false;
ZvCallHook g_zv_call_hook = nullptr;

namespace {

constexpr uint32_t kNoPage = 0xFFFFFFFFu;  // never equals (pc & 0xFFFFF003)
// Budget overdraft (one scanline slice) at which the safety poll runs events.
constexpr int64_t kSafetyOverdraw = 6496;

// Data accesses of the loop: RAM through the software TLB; anything else
// (the bus may look at the time) with cycles_left written back first.
template <typename T>
inline T mem_ld(ZvCpu& cpu, int64_t cyc, uint32_t va) {
    const ZvStlbEntry& e = g_stlb[(va >> 12) & (kStlbEntries - 1)];
    if (e.vtag == (va & (0xFFFFF000u | (sizeof(T) - 1)))) [[likely]] {
        T v;
        std::memcpy(&v, e.host + (va & 0xFFF), sizeof(T));
        return v;
    }
    cpu.cycles_left = cyc;
    return zv_phys_read<T>(zv_stlb_fill(va));
}
template <typename T>
inline void mem_st(ZvCpu& cpu, int64_t cyc, uint32_t va, T value) {
    const ZvStlbEntry& e = g_stlb[(va >> 12) & (kStlbEntries - 1)];
    if (e.vtag == (va & (0xFFFFF000u | (sizeof(T) - 1)))) [[likely]] {
        std::memcpy(e.host + (va & 0xFFF), &value, sizeof(T));
        zv_note_stlb_store(e, va);
        return;
    }
    cpu.cycles_left = cyc;
    zv_phys_write<T>(zv_stlb_fill(va), value);
}
inline uint64_t mem_ld64(ZvCpu& cpu, int64_t cyc, uint32_t va) {
    const ZvStlbEntry& e = g_stlb[(va >> 12) & (kStlbEntries - 1)];
    if (e.vtag == (va & 0xFFFFF007u)) [[likely]] {
        uint64_t v;
        std::memcpy(&v, e.host + (va & 0xFFF), 8);
        return v;
    }
    cpu.cycles_left = cyc;
    return zv_read64(va);
}
inline void mem_st64(ZvCpu& cpu, int64_t cyc, uint32_t va, uint64_t value) {
    const ZvStlbEntry& e = g_stlb[(va >> 12) & (kStlbEntries - 1)];
    if (e.vtag == (va & 0xFFFFF007u)) [[likely]] {
        std::memcpy(e.host + (va & 0xFFF), &value, 8);
        zv_note_stlb_store(e, va);  // two word stores in one line
        zv_note_stlb_store(e, va + 4);
        return;
    }
    cpu.cycles_left = cyc;
    zv_write64(va, value);
}

// Runs until the statistics switch no longer matches kStats (it changes
// only inside a frame callback), then returns with the record in sync.
template <bool kStats>
void run_loop(ZvCpu& cpu) {
    static const void* const kOp[] = {
        &&op_special, &&op_regimm, &&op_j,    &&op_jal,   &&op_beq,  &&op_bne,  &&op_blez,  &&op_bgtz,
        &&op_addi,    &&op_addiu,  &&op_slti, &&op_sltiu, &&op_andi, &&op_ori,  &&op_xori,  &&op_lui,
        &&op_cop0,    &&op_cop1,   &&op_res,  &&op_res,   &&op_beql, &&op_bnel, &&op_blezl, &&op_bgtzl,
        &&op_daddi,   &&op_daddiu, &&op_ldl,  &&op_ldr,   &&op_res,  &&op_res,  &&op_res,   &&op_res,
        &&op_lb,      &&op_lh,     &&op_lwl,  &&op_lw,    &&op_lbu,  &&op_lhu,  &&op_lwr,   &&op_lwu,
        &&op_sb,      &&op_sh,     &&op_swl,  &&op_sw,    &&op_sdl,  &&op_sdr,  &&op_swr,   &&op_nop,
        &&op_ll,      &&op_lwc1,   &&op_res,  &&op_res,   &&op_lld,  &&op_ldc1, &&op_res,   &&op_ld,
        &&op_sc,      &&op_swc1,   &&op_res,  &&op_res,   &&op_scd,  &&op_sdc1, &&op_res,   &&op_sd,
    };
    static const void* const kSpecial[] = {
        &&sp_sll,  &&op_res,   &&sp_srl,  &&sp_sra,  &&sp_sllv,    &&op_res,    &&sp_srlv,   &&sp_srav,
        &&sp_jr,   &&sp_jalr,  &&sp_movz, &&sp_movn, &&sp_syscall, &&sp_break,  &&op_res,    &&op_nop,
        &&sp_mfhi, &&sp_mthi,  &&sp_mflo, &&sp_mtlo, &&sp_dsllv,   &&op_res,    &&sp_dsrlv,  &&sp_dsrav,
        &&sp_mult, &&sp_multu, &&sp_div,  &&sp_divu, &&sp_dmult,   &&sp_dmultu, &&sp_ddiv,   &&sp_ddivu,
        &&sp_add,  &&sp_add,   &&sp_sub,  &&sp_sub,  &&sp_and,     &&sp_or,     &&sp_xor,    &&sp_nor,
        &&op_res,  &&op_res,   &&sp_slt,  &&sp_sltu, &&sp_dadd,    &&sp_dadd,   &&sp_dsub,   &&sp_dsub,
        &&sp_tge,  &&sp_tgeu,  &&sp_tlt,  &&sp_tltu, &&sp_teq,     &&op_res,    &&sp_tne,    &&op_res,
        &&sp_dsll, &&op_res,   &&sp_dsrl, &&sp_dsra, &&sp_dsll32,  &&op_res,    &&sp_dsrl32, &&sp_dsra32,
    };
    static const void* const kRegimm[] = {
        &&ri_bltz,   &&ri_bgez,   &&ri_bltzl,   &&ri_bgezl,   &&op_res,  &&op_res, &&op_res,  &&op_res,
        &&ri_tgei,   &&ri_tgeiu,  &&ri_tlti,    &&ri_tltiu,   &&ri_teqi, &&op_res, &&ri_tnei, &&op_res,
        &&ri_bltzal, &&ri_bgezal, &&ri_bltzall, &&ri_bgezall, &&op_res,  &&op_res, &&op_res,  &&op_res,
        &&op_res,    &&op_res,    &&op_res,     &&op_res,     &&op_res,  &&op_res, &&op_res,  &&op_res,
    };

    // Every encoding has exactly one entry: the reserved ones go to op_res.
    static_assert(std::size(kOp) == 64 && std::size(kSpecial) == 64 && std::size(kRegimm) == 32);
    static const ZvHandlers kHandlers = {kOp, kSpecial, kRegimm, &&op_nop, &&op_decode, &&op_refill};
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
    uint32_t st = load_state();
    // The compiled-function table is set up before the board runs.
    const bool rec_on = zv_rec_active();

#define SYNC()                                    \
    do {                                          \
        cpu.pc = pc;                              \
        cpu.cycles_left = cyc;                    \
        cpu.slot_target = s_target;               \
        cpu.in_delay_slot = (st & kPending) != 0; \
        cpu.slot_taken = (st & kTaken) != 0;      \
        cpu.slot_is_poll = (st & kPoll) != 0;     \
        cpu.slot_is_call = (st & kCall) != 0;     \
    } while (0)
// After a call out of the loop: take back what it may have changed.
#define RELOAD()                    \
    do {                            \
        pc = cpu.pc;                \
        cyc = cpu.cycles_left;      \
        s_target = cpu.slot_target; \
        st = load_state();          \
        page_va = kNoPage;          \
        cur = kNoPageOps;           \
    } while (0)
#define IN_SLOT() ((st & kInSlot) != 0)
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
#define DISPATCH_ST() DISPATCH_AT((st & ~(kPending | kInSlot)) | ((st & kPending) << 1))
// The same when the new delay-slot state is known (st_ is what the shift
// above gives for the state at hand).
#define DISPATCH_AT(st_)                                \
    do {                                                \
        if ((pc & 0xFFFFF003u) != page_va) [[unlikely]] \
            goto refill;                                \
        st = (st_);                                     \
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
#define DISPATCH_SLOT(seq_)                                         \
    do {                                                            \
        if (!(seq_) || cur[1].h == &&op_refill) DISPATCH_ST();      \
        st = (st & ~(kPending | kInSlot)) | ((st & kPending) << 1); \
        ++cur;                                                      \
        w = cur->w;                                                 \
        --cyc;                                                      \
        if constexpr (kStats) {                                     \
            if (cur->h == &&op_decode) goto op_decode;              \
            zv_opstats_count(w, pc);                                \
        }                                                           \
        goto * cur->h;                                              \
    } while (0)
#define NEXT()                         \
    do {                               \
        if (st & kInSlot) [[unlikely]] \
            goto slot_end;             \
        pc += 4;                       \
        DISPATCH();                    \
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
#define SIMM ((uint64_t)(int64_t)(int16_t)w)
#define UIMM ((uint64_t)(w & 0xFFFF))
#define SET(r, v)   \
    do {            \
        R[r] = (v); \
        R[0] = 0;   \
    } while (0)
// For the forms whose writes to r0 are no-ops at decode (never r0 here).
#define SETD(r, v) (R[r] = (v))
// Address of the delay slot of a transfer: the pending target when the
// transfer itself sits in the slot of a taken one.
#define NEXT_PC() (((st & (kInSlot | kTaken)) == (kInSlot | kTaken)) ? s_target : pc + 4)
#define EA() ((uint32_t)R[RS] + (uint32_t)(int32_t)(int16_t)w)

fetch:
    // After exceptions and ERET (an interrupt may be taken right after the
    // frame callback that moved the statistics switch).
    if (g_opstats_on != kStats) [[unlikely]] {
        SYNC();
        return;
    }
    DISPATCH_ST();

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
        if (g_opstats_on != kStats) return;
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
    st = (st & ~(kPending | kInSlot)) | ((st & kPending) << 1);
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
    if (!(st & (kCall | kPoll))) [[likely]] {
        pc = target;
        DISPATCH_AT(st & ~kInSlot);
    }
    if ((st & kCall) && g_zv_call_hook) {
        SYNC();
        g_zv_call_hook(target);
        RELOAD();
    }
    if (rec_on) [[unlikely]] {
        if (ZvRecFn fn = zv_rec_lookup(target)) {
            ++g_stat_rec_calls;
            pc = target;
            st &= ~kPending;
            SYNC();
            fn(&cpu);
            RELOAD();
            goto fetch;
        }
    }
    pc = target;
    if (cyc <= 0) [[unlikely]]
        goto poll_events;
    uint64_t status = cpu.cp0[kCp0Status];
    if ((status & 7) == 1 && (status & cpu.cp0[kCp0Cause] & 0xFF00)) [[unlikely]] {
        st &= ~kInSlot;
        EXC(kExcInterrupt);
    }
    DISPATCH_AT(st & ~kInSlot);
}

// A poll point with the budget used up: events, then interrupts.
poll_events : {
    st &= ~kPending;
    SYNC();
    machine_run_events(&cpu);
    RELOAD();
    uint64_t status = cpu.cp0[kCp0Status];
    if ((status & 7) == 1 && (status & cpu.cp0[kCp0Cause] & 0xFF00)) {
        st &= ~kInSlot;
        EXC(kExcInterrupt);
    }
    // The statistics switch moves only in a frame callback.
    if (g_opstats_on != kStats) [[unlikely]] {
        st &= ~kInSlot;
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
#define TAKEN(target_, is_call_, rec_poll_, static_)                                                     \
    do {                                                                                                 \
        uint32_t self_ = pc;                                                                             \
        uint32_t tgt_ = (target_);                                                                       \
        bool was_slot_ = IN_SLOT();                                                                      \
        pc = next;                                                                                       \
        s_target = tgt_;                                                                                 \
        bool poll_ = tgt_ <= self_ || (is_call_);                                                        \
        if (!poll_ && (rec_poll_) && rec_on && zv_rec_lookup(tgt_)) poll_ = true;                        \
        st = kPending | kTaken | ((is_call_) ? kCall : 0u) | (poll_ ? kPoll : 0u);                       \
        if (!was_slot_ && !(is_call_) && self_ - tgt_ < kIdleMaxSpan && cyc > 0 && g_zv_idle_detector) { \
            if ((static_) ? zv_op_stamp(*cur) != g_code_gen + 1 : !zv_idle_known_busy(self_, tgt_)) {    \
                SYNC();                                                                                  \
                g_zv_idle_detector(cpu, self_, tgt_);                                                    \
                cyc = cpu.cycles_left;                                                                   \
                if ((static_) && cur->h != &&op_refill && zv_idle_known_busy(self_, tgt_))               \
                    zv_set_op_stamp(*cur, g_code_gen + 1);                                               \
            }                                                                                            \
        }                                                                                                \
        DISPATCH_SLOT(next == self_ + 4);                                                                \
    } while (0)
#define NOT_TAKEN(likely_)          \
    do {                            \
        if (likely_) {              \
            st &= ~kTaken;          \
            pc = next + 4;          \
            DISPATCH_ST();          \
        }                           \
        bool seq_ = next == pc + 4; \
        pc = next;                  \
        s_target = next + 4;        \
        st = kPending;              \
        DISPATCH_SLOT(seq_);        \
    } while (0)
// A branch outside a delay slot (nearly all of them) goes the short way:
// its slot is the next word and the slot state is known at once.
#define BRANCH(cond_, likely_, link_)                                                       \
    do {                                                                                    \
        if (!(st & kInSlot)) [[likely]] {                                                   \
            uint32_t self_ = pc;                                                            \
            uint32_t next = pc + 4;                                                         \
            bool taken_ = (cond_);                                                          \
            if (link_) SET(31, sext32(next + 4));                                           \
            if (taken_) {                                                                   \
                uint32_t tgt_ = next + ((uint32_t)(int32_t)(int16_t)w << 2);                \
                uint32_t back_ = tgt_ <= self_ ? kPoll : 0u;                                \
                pc = next;                                                                  \
                s_target = tgt_;                                                            \
                st = kPending | kTaken | back_;                                             \
                if (self_ - tgt_ < kIdleMaxSpan && cyc > 0 && g_zv_idle_detector) {         \
                    if (zv_op_stamp(*cur) != g_code_gen + 1) {                              \
                        SYNC();                                                             \
                        g_zv_idle_detector(cpu, self_, tgt_);                               \
                        cyc = cpu.cycles_left;                                              \
                        if (cur->h != &&op_refill && zv_idle_known_busy(self_, tgt_))       \
                            zv_set_op_stamp(*cur, g_code_gen + 1);                          \
                    }                                                                       \
                }                                                                           \
                if (cur[1].h == &&op_refill) [[unlikely]]                                   \
                    DISPATCH_ST();                                                          \
                st = kInSlot | kTaken | back_;                                              \
                ++cur;                                                                      \
                w = cur->w;                                                                 \
                --cyc;                                                                      \
                if constexpr (kStats) {                                                     \
                    if (cur->h == &&op_decode) goto op_decode;                              \
                    zv_opstats_count(w, pc);                                                \
                }                                                                           \
                goto * cur->h;                                                              \
            }                                                                               \
            NOT_TAKEN(likely_);                                                             \
        }                                                                                   \
        uint32_t next = NEXT_PC();                                                          \
        bool taken_ = (cond_);                                                              \
        if (link_) SET(31, sext32(next + 4));                                               \
        if (taken_) TAKEN(next + ((uint32_t)(int32_t)(int16_t)w << 2), false, false, true); \
        NOT_TAKEN(likely_);                                                                 \
    } while (0)

op_beq:
    BRANCH(R[WRS] == R[WRT], false, false);
op_bne:
    BRANCH(R[WRS] != R[WRT], false, false);
op_blez:
    BRANCH((int64_t)R[WRS] <= 0, false, false);
op_bgtz:
    BRANCH((int64_t)R[WRS] > 0, false, false);
op_beql:
    BRANCH(R[WRS] == R[WRT], true, false);
op_bnel:
    BRANCH(R[WRS] != R[WRT], true, false);
op_blezl:
    BRANCH((int64_t)R[WRS] <= 0, true, false);
op_bgtzl:
    BRANCH((int64_t)R[WRS] > 0, true, false);
ri_bltz:
    BRANCH((int64_t)R[WRS] < 0, false, false);
ri_bgez:
    BRANCH((int64_t)R[WRS] >= 0, false, false);
ri_bltzl:
    BRANCH((int64_t)R[WRS] < 0, true, false);
ri_bgezl:
    BRANCH((int64_t)R[WRS] >= 0, true, false);
ri_bltzal:
    BRANCH((int64_t)R[WRS] < 0, false, true);
ri_bgezal:
    BRANCH((int64_t)R[WRS] >= 0, false, true);
ri_bltzall:
    BRANCH((int64_t)R[WRS] < 0, true, true);
ri_bgezall:
    BRANCH((int64_t)R[WRS] >= 0, true, true);

// Each jump has a copy for the usual case, outside a delay slot, where the
// slot is known to be the next word.
op_j:
    if (!IN_SLOT()) [[likely]] {
        uint32_t next = pc + 4;
        TAKEN((next & 0xF0000000u) | ((w & 0x3FFFFFF) << 2), false, true, true);
    } else {
        uint32_t next = NEXT_PC();
        TAKEN((next & 0xF0000000u) | ((w & 0x3FFFFFF) << 2), false, true, true);
    }
op_jal:
    if (!IN_SLOT()) [[likely]] {
        uint32_t next = pc + 4;
        SET(31, sext32(next + 4));
        TAKEN((next & 0xF0000000u) | ((w & 0x3FFFFFF) << 2), true, false, true);
    } else {
        uint32_t next = NEXT_PC();
        SET(31, sext32(next + 4));
        TAKEN((next & 0xF0000000u) | ((w & 0x3FFFFFF) << 2), true, false, true);
    }
sp_jr:
    if (!IN_SLOT()) [[likely]] {
        uint32_t next = pc + 4;
        uint32_t target = (uint32_t)R[RS];
        TAKEN(target, false, RS != 31, false);
    } else {
        uint32_t next = NEXT_PC();
        uint32_t target = (uint32_t)R[RS];
        TAKEN(target, false, RS != 31, false);
    }
sp_jalr:
    if (!IN_SLOT()) [[likely]] {
        uint32_t next = pc + 4;
        uint32_t target = (uint32_t)R[RS];
        SET(RD, sext32(next + 4));
        TAKEN(target, true, false, false);
    } else {
        uint32_t next = NEXT_PC();
        uint32_t target = (uint32_t)R[RS];
        SET(RD, sext32(next + 4));
        TAKEN(target, true, false, false);
    }

op_regimm:
    goto* kRegimm[WRT];
op_special:
    goto* kSpecial[w & 63];

// --- immediate arithmetic, logic, compare ---
op_addi:
op_addiu:
    SETD(RT, sext32((uint32_t)R[RS] + (uint32_t)SIMM));
    NEXT();
op_daddi:
op_daddiu:
    SETD(RT, R[RS] + SIMM);
    NEXT();
op_slti:
    SETD(RT, (int64_t)R[RS] < (int64_t)SIMM);
    NEXT();
op_sltiu:
    SETD(RT, R[RS] < SIMM);
    NEXT();
op_andi:
    SETD(RT, R[RS] & UIMM);
    NEXT();
op_ori:
    SETD(RT, R[RS] | UIMM);
    NEXT();
op_xori:
    SETD(RT, R[RS] ^ UIMM);
    NEXT();
op_lui:
    SETD(RT, sext32((w & 0xFFFF) << 16));
    NEXT();

// --- register arithmetic ---
sp_add:
    SETD(RD, sext32((uint32_t)R[RS] + (uint32_t)R[RT]));
    NEXT();
sp_sub:
    SETD(RD, sext32((uint32_t)R[RS] - (uint32_t)R[RT]));
    NEXT();
sp_dadd:
    SETD(RD, R[RS] + R[RT]);
    NEXT();
sp_dsub:
    SETD(RD, R[RS] - R[RT]);
    NEXT();
sp_and:
    SETD(RD, R[RS] & R[RT]);
    NEXT();
sp_or:
    SETD(RD, R[RS] | R[RT]);
    NEXT();
sp_xor:
    SETD(RD, R[RS] ^ R[RT]);
    NEXT();
sp_nor:
    SETD(RD, ~(R[RS] | R[RT]));
    NEXT();
sp_slt:
    SETD(RD, (int64_t)R[RS] < (int64_t)R[RT]);
    NEXT();
sp_sltu:
    SETD(RD, R[RS] < R[RT]);
    NEXT();
sp_movz:
    if (R[RT] == 0) SETD(RD, R[RS]);
    NEXT();
sp_movn:
    if (R[RT] != 0) SETD(RD, R[RS]);
    NEXT();

// --- shifts ---
sp_sll:
    SETD(RD, sext32((uint32_t)R[RT] << SA));
    NEXT();
sp_srl:
    SETD(RD, sext32((uint32_t)R[RT] >> SA));
    NEXT();
sp_sra:
    SETD(RD, sext32((uint32_t)((int32_t)R[RT] >> SA)));
    NEXT();
sp_sllv:
    SETD(RD, sext32((uint32_t)R[RT] << (R[RS] & 31)));
    NEXT();
sp_srlv:
    SETD(RD, sext32((uint32_t)R[RT] >> (R[RS] & 31)));
    NEXT();
sp_srav:
    SETD(RD, sext32((uint32_t)((int32_t)R[RT] >> (R[RS] & 31))));
    NEXT();
sp_dsll:
    SETD(RD, R[RT] << SA);
    NEXT();
sp_dsrl:
    SETD(RD, R[RT] >> SA);
    NEXT();
sp_dsra:
    SETD(RD, (uint64_t)((int64_t)R[RT] >> SA));
    NEXT();
sp_dsll32:
    SETD(RD, R[RT] << (SA + 32));
    NEXT();
sp_dsrl32:
    SETD(RD, R[RT] >> (SA + 32));
    NEXT();
sp_dsra32:
    SETD(RD, (uint64_t)((int64_t)R[RT] >> (SA + 32)));
    NEXT();
sp_dsllv:
    SETD(RD, R[RT] << (R[RS] & 63));
    NEXT();
sp_dsrlv:
    SETD(RD, R[RT] >> (R[RS] & 63));
    NEXT();
sp_dsrav:
    SETD(RD, (uint64_t)((int64_t)R[RT] >> (R[RS] & 63)));
    NEXT();

// --- multiply, divide, HI/LO ---
sp_mult : {
    int64_t p = (int64_t)(int32_t)R[RS] * (int64_t)(int32_t)R[RT];
    cpu.lo = sext32((uint32_t)p);
    cpu.hi = sext32((uint32_t)((uint64_t)p >> 32));
    NEXT();
}
sp_multu : {
    uint64_t p = (uint64_t)(uint32_t)R[RS] * (uint32_t)R[RT];
    cpu.lo = sext32((uint32_t)p);
    cpu.hi = sext32((uint32_t)(p >> 32));
    NEXT();
}
sp_dmult : {
    __int128 p = (__int128)(int64_t)R[RS] * (int64_t)R[RT];
    cpu.lo = (uint64_t)p;
    cpu.hi = (uint64_t)((unsigned __int128)p >> 64);
    NEXT();
}
sp_dmultu : {
    unsigned __int128 p = (unsigned __int128)R[RS] * R[RT];
    cpu.lo = (uint64_t)p;
    cpu.hi = (uint64_t)(p >> 64);
    NEXT();
}
sp_div : {
    int32_t a = (int32_t)R[RS], b = (int32_t)R[RT];
    if (b == 0) {
        cpu.lo = a < 0 ? 1 : ~0ull;
        cpu.hi = sext32((uint32_t)a);
    } else if (a == INT32_MIN && b == -1) {
        cpu.lo = sext32(0x80000000u);
        cpu.hi = 0;
    } else {
        cpu.lo = sext32((uint32_t)(a / b));
        cpu.hi = sext32((uint32_t)(a % b));
    }
    NEXT();
}
sp_divu : {
    uint32_t a = (uint32_t)R[RS], b = (uint32_t)R[RT];
    if (b == 0) {
        cpu.lo = ~0ull;
        cpu.hi = sext32(a);
    } else {
        cpu.lo = sext32(a / b);
        cpu.hi = sext32(a % b);
    }
    NEXT();
}
sp_ddiv : {
    int64_t a = (int64_t)R[RS], b = (int64_t)R[RT];
    if (b == 0) {
        cpu.lo = a < 0 ? 1 : ~0ull;
        cpu.hi = (uint64_t)a;
    } else if (a == INT64_MIN && b == -1) {
        cpu.lo = (uint64_t)INT64_MIN;
        cpu.hi = 0;
    } else {
        cpu.lo = (uint64_t)(a / b);
        cpu.hi = (uint64_t)(a % b);
    }
    NEXT();
}
sp_ddivu : {
    uint64_t a = R[RS], b = R[RT];
    if (b == 0) {
        cpu.lo = ~0ull;
        cpu.hi = a;
    } else {
        cpu.lo = a / b;
        cpu.hi = a % b;
    }
    NEXT();
}
sp_mfhi:
    SETD(RD, cpu.hi);
    NEXT();
sp_mflo:
    SETD(RD, cpu.lo);
    NEXT();
sp_mthi:
    cpu.hi = R[RS];
    NEXT();
sp_mtlo:
    cpu.lo = R[RS];
    NEXT();

// --- traps, system calls ---
#define TRAP_IF(cond_)            \
    do {                          \
        if (cond_) EXC(kExcTrap); \
        NEXT();                   \
    } while (0)
sp_tge:
    TRAP_IF((int64_t)R[RS] >= (int64_t)R[RT]);
sp_tgeu:
    TRAP_IF(R[RS] >= R[RT]);
sp_tlt:
    TRAP_IF((int64_t)R[RS] < (int64_t)R[RT]);
sp_tltu:
    TRAP_IF(R[RS] < R[RT]);
sp_teq:
    TRAP_IF(R[RS] == R[RT]);
sp_tne:
    TRAP_IF(R[RS] != R[RT]);
ri_tgei:
    TRAP_IF((int64_t)R[WRS] >= (int64_t)SIMM);
ri_tgeiu:
    TRAP_IF(R[WRS] >= SIMM);
ri_tlti:
    TRAP_IF((int64_t)R[WRS] < (int64_t)SIMM);
ri_tltiu:
    TRAP_IF(R[WRS] < SIMM);
ri_teqi:
    TRAP_IF(R[WRS] == SIMM);
ri_tnei:
    TRAP_IF(R[WRS] != SIMM);
sp_syscall:
    EXC(kExcSyscall);
sp_break:
    EXC(kExcBreak);
op_res:
    EXC(kExcReserved);
op_nop:
    NEXT();

// --- loads and stores ---
op_lb : {
    uint32_t va = EA();
    SET(RT, (uint64_t)(int64_t)(int8_t)mem_ld<uint8_t>(cpu, cyc, va));
    NEXT();
}
op_lbu : {
    uint32_t va = EA();
    SET(RT, mem_ld<uint8_t>(cpu, cyc, va));
    NEXT();
}
op_lh : {
    uint32_t va = EA();
    SET(RT, (uint64_t)(int64_t)(int16_t)mem_ld<uint16_t>(cpu, cyc, va));
    NEXT();
}
op_lhu : {
    uint32_t va = EA();
    SET(RT, mem_ld<uint16_t>(cpu, cyc, va));
    NEXT();
}
op_lw : {
    uint32_t va = EA();
    SET(RT, sext32(mem_ld<uint32_t>(cpu, cyc, va)));
    NEXT();
}
op_lwu : {
    uint32_t va = EA();
    SET(RT, mem_ld<uint32_t>(cpu, cyc, va));
    NEXT();
}
op_ld : {
    uint32_t va = EA();
    SET(RT, mem_ld64(cpu, cyc, va));
    NEXT();
}
op_sb : {
    uint32_t va = EA();
    mem_st<uint8_t>(cpu, cyc, va, (uint8_t)R[RT]);
    NEXT();
}
op_sh : {
    uint32_t va = EA();
    mem_st<uint16_t>(cpu, cyc, va, (uint16_t)R[RT]);
    NEXT();
}
op_sw : {
    uint32_t va = EA();
    mem_st<uint32_t>(cpu, cyc, va, (uint32_t)R[RT]);
    NEXT();
}
op_sd : {
    uint32_t va = EA();
    mem_st64(cpu, cyc, va, R[RT]);
    NEXT();
}
op_lwl : {
    uint32_t va = EA();
    uint32_t W = mem_ld<uint32_t>(cpu, cyc, va & ~3u);
    uint32_t s = 8 * (3 - (va & 3));
    SET(RT, sext32((W << s) | ((uint32_t)R[RT] & ((1u << s) - 1))));
    NEXT();
}
op_lwr : {
    uint32_t va = EA();
    uint32_t W = mem_ld<uint32_t>(cpu, cyc, va & ~3u);
    uint32_t s = 8 * (va & 3);
    SET(RT, sext32((W >> s) | ((uint32_t)R[RT] & ~(0xFFFFFFFFu >> s))));
    NEXT();
}
op_swl : {
    uint32_t va = EA();
    uint32_t W = mem_ld<uint32_t>(cpu, cyc, va & ~3u);
    uint32_t s = 8 * (3 - (va & 3));
    mem_st<uint32_t>(cpu, cyc, va & ~3u, ((uint32_t)R[RT] >> s) | (W & ~(0xFFFFFFFFu >> s)));
    NEXT();
}
op_swr : {
    uint32_t va = EA();
    uint32_t W = mem_ld<uint32_t>(cpu, cyc, va & ~3u);
    uint32_t s = 8 * (va & 3);
    mem_st<uint32_t>(cpu, cyc, va & ~3u, ((uint32_t)R[RT] << s) | (W & ((1u << s) - 1)));
    NEXT();
}
op_ldl : {
    uint32_t va = EA();
    uint64_t Dw = mem_ld64(cpu, cyc, va & ~7u);
    uint32_t s = 8 * (7 - (va & 7));
    SET(RT, (Dw << s) | (R[RT] & ((1ull << s) - 1)));
    NEXT();
}
op_ldr : {
    uint32_t va = EA();
    uint64_t Dw = mem_ld64(cpu, cyc, va & ~7u);
    uint32_t s = 8 * (va & 7);
    SET(RT, (Dw >> s) | (R[RT] & ~(~0ull >> s)));
    NEXT();
}
op_sdl : {
    uint32_t va = EA();
    uint64_t Dw = mem_ld64(cpu, cyc, va & ~7u);
    uint32_t s = 8 * (7 - (va & 7));
    mem_st64(cpu, cyc, va & ~7u, (R[RT] >> s) | (Dw & ~(~0ull >> s)));
    NEXT();
}
op_sdr : {
    uint32_t va = EA();
    uint64_t Dw = mem_ld64(cpu, cyc, va & ~7u);
    uint32_t s = 8 * (va & 7);
    mem_st64(cpu, cyc, va & ~7u, (R[RT] << s) | (Dw & ((1ull << s) - 1)));
    NEXT();
}
op_ll : {
    uint32_t va = EA();
    SET(RT, sext32(mem_ld<uint32_t>(cpu, cyc, va)));
    cpu.ll_bit = 1;
    NEXT();
}
op_lld : {
    uint32_t va = EA();
    SET(RT, mem_ld64(cpu, cyc, va));
    cpu.ll_bit = 1;
    NEXT();
}
op_sc : {
    uint32_t va = EA();
    if (cpu.ll_bit) mem_st<uint32_t>(cpu, cyc, va, (uint32_t)R[RT]);
    SET(RT, cpu.ll_bit);
    NEXT();
}
op_scd : {
    uint32_t va = EA();
    if (cpu.ll_bit) mem_st64(cpu, cyc, va, R[RT]);
    SET(RT, cpu.ll_bit);
    NEXT();
}

// --- coprocessor 0 ---
op_cop0 : {
    uint32_t rs = RS, rt = RT, rd = RD;
    SYNC();
    page_va = kNoPage;  // any of these may change the page map
    cur = kNoPageOps;
    if (rs & 16) {
        switch (w & 63) {
            case 1:
                tlb_read(cpu);
                break;
            case 2:
                tlb_write_indexed(cpu);
                break;
            case 6:
                tlb_write_random(cpu);
                break;
            case 8:
                cpu.cp0[kCp0Index] = tlb_probe(cpu);
                break;
            case 24:
                eret(cpu);
                RELOAD();
                goto fetch;
            default:
                break;
        }
    } else if (rs == 0) {
        SET(rt, sext32((uint32_t)read_cp0(cpu, rd)));
    } else if (rs == 1) {
        SET(rt, read_cp0(cpu, rd));
    } else if (rs == 4) {
        write_cp0_32(cpu, rd, (uint32_t)R[rt]);
    } else if (rs == 5) {
        write_cp0(cpu, rd, R[rt]);
    }
    NEXT();
}

// --- coprocessor 1 ---
op_cop1 : {
    if (WRS == 8) {
        bool likely = (w >> 17) & 1;
        bool sense = (w >> 16) & 1;
        if (likely) BRANCH(zv_fpu_cond(cpu) == sense, true, false);
        BRANCH(zv_fpu_cond(cpu) == sense, false, false);
    }
    if (!zv_fpu_cop1(cpu, w)) EXC(kExcReserved);
    NEXT();
}
op_lwc1 : {
    uint32_t va = EA();
    SYNC();
    if (!zv_fpu_lwc1(cpu, RT, va)) EXC(kExcReserved);
    NEXT();
}
op_swc1 : {
    uint32_t va = EA();
    SYNC();
    if (!zv_fpu_swc1(cpu, RT, va)) EXC(kExcReserved);
    NEXT();
}
op_ldc1 : {
    uint32_t va = EA();
    SYNC();
    if (!zv_fpu_ldc1(cpu, RT, va)) EXC(kExcReserved);
    NEXT();
}
op_sdc1 : {
    uint32_t va = EA();
    SYNC();
    if (!zv_fpu_sdc1(cpu, RT, va)) EXC(kExcReserved);
    NEXT();
}
}

}  // namespace

void interp_loop(ZvCpu& cpu) {
    for (;;) {
        if (g_opstats_on)
            run_loop<true>(cpu);
        else
            run_loop<false>(cpu);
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
