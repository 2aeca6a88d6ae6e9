// Hot paths of the DSP, inlined into the dispatch: the memory maps, group-0
// registers and the DAG transfers. Included only by the sound board's own
// .cpp files.
#pragma once

#include "sound/dcs.h"

// The hot paths are forced inline into the run loop's handlers. The
// sanitizer builds leave that to the compiler: with every handler carrying
// the checks of all it inlines, the one function of the run loop took the
// compiler minutes.
#ifdef DCS_LEAN_INLINE
#define DCS_HOT inline
#else
#define DCS_HOT [[gnu::always_inline]] inline
#endif

namespace dcs_detail {
// Group 0 code -> bank slot; 16, 17, 18 are MR0, MR1, MR2.
inline constexpr int8_t kG0[16] = {kAX0, kAX1, kMX0, kMX1, kAY0, kAY1, kMY0, kMY1,
                                   kSI,  kSE,  kAR,  16,   17,   18,   kSR0, kSR1};

struct Rev14 {
    uint16_t t[16384];
    Rev14() {
        for (uint32_t a = 0; a < 16384; a++) {
            uint32_t r = 0;
            for (int b = 0; b < 14; b++)
                if (a & (1u << b)) r |= 1u << (13 - b);
            t[a] = uint16_t(r);
        }
    }
};
extern const Rev14 kRev14;

// Circular-buffer mask of a length: the low bits below the smallest power
// of two not under L cleared; 0x3FFF for L of 0 or 1, 0 above 0x2000.
inline uint32_t circ_mask(uint32_t l) {
    if (l <= 1) return 0x3FFF;
    if (l > 0x2000) return 0;
    uint32_t p = 1;
    while (p < l) p <<= 1;
    return 0x3FFF & ~(p - 1);
}

// I after its post-modify by m, in the circular buffer at `base` of length
// l: below the buffer, + L; else at or past its end, - L. Both tests are one
// unsigned compare of the offset into the buffer, which is below L for
// every address inside it; with L = 0 there is nothing to correct.
DCS_HOT uint32_t post_modified(uint32_t i, uint32_t m, uint32_t base, uint32_t l) {
    uint32_t v = (i + m) & 0x3FFF;
    if (v - base >= l && l != 0) [[unlikely]]
        v = v < base ? v + l : v - l;
    return v;
}

}  // namespace dcs_detail

inline uint16_t Dcs::rom_word(uint32_t word) const {
    const uint8_t* p = rom_.data() + 2 * size_t(word);
    return uint16_t(p[0] | (p[1] << 8));
}

// External RAM and the internal data RAM first: nearly every access.
DCS_HOT uint16_t Dcs::dm_read(uint32_t a) {
    if (a < 0x2000) return uint16_t(state.eram[a & 0x7FF] >> 8);
    if (a - 0x3800 < 0x200) return state.dram[a - 0x3800];
    if (a < 0x3000) return rom_word((state.data_bank & 0x7FF) * 4096 + (a - 0x2000));
    if (a < 0x3400) return 0;
    if (a < 0x3800) {
        state.latch_ctl |= 0x0800;
        state.irq_line[kIrq2] = 0;
        return state.in_latch;
    }
    if (a < 0x3FE0) return 0;
    return ctrl_read(a - 0x3FE0);
}

DCS_HOT void Dcs::dm_write(uint32_t a, uint16_t v) {
    if (a < 0x2000) {
        uint32_t& w = state.eram[a & 0x7FF];
        w = (uint32_t(v) << 8) | (w & 0xFF);
    } else if (a - 0x3800 < 0x200) {
        state.dram[a - 0x3800] = v;
    } else if (a < 0x3000) {
    } else if (a < 0x3400) {
        state.data_bank = v & 0x7FF;
    } else if (a < 0x3800) {
        state.out_latch = v;
        state.latch_ctl &= ~0x0400;
    } else if (a >= 0x3FE0) {
        ctrl_write(a - 0x3FE0, v);
    }
}

// A read of the external or the internal data RAM into v; false, with
// nothing read, for every other address.
DCS_HOT bool Dcs::dm_read_ram(uint32_t a, uint16_t& v) const {
    if (a < 0x2000) {
        v = uint16_t(state.eram[a & 0x7FF] >> 8);
        return true;
    }
    if (a - 0x3800 < 0x200) {
        v = state.dram[a - 0x3800];
        return true;
    }
    return false;
}

// A write into the external or the internal data RAM, which nothing else
// watches; false, with nothing written, for every other address.
DCS_HOT bool Dcs::dm_write_ram(uint32_t a, uint16_t v) {
    if (a < 0x2000) {
        uint32_t& w = state.eram[a & 0x7FF];
        w = (uint32_t(v) << 8) | (w & 0xFF);
        return true;
    }
    if (a - 0x3800 < 0x200) {
        state.dram[a - 0x3800] = v;
        return true;
    }
    return false;
}

DCS_HOT uint32_t Dcs::pm_read(uint32_t a) const {
    if (a < 0x400) return state.pram[a];
    if (a >= 0x800 && a < 0x2000) return state.eram[a & 0x7FF];
    return 0;
}

DCS_HOT void Dcs::pm_write(uint32_t a, uint32_t v) {
    v &= 0xFFFFFF;
    if (a < 0x400)
        state.pram[a] = v;
    else if (a >= 0x800 && a < 0x2000)
        state.eram[a & 0x7FF] = v;
}

DCS_HOT int32_t Dcs::rreg0(uint32_t code) const {
    int k = dcs_detail::kG0[code & 15];
    uint16_t v = k < 16 ? state.bank.r[k] : uint16_t(state.bank.mr >> (16 * (k - 16)));
    return int16_t(v);
}

DCS_HOT void Dcs::wreg0(uint32_t code, uint32_t value) {
    int k = dcs_detail::kG0[code & 15];
    if (k < 16 && k != kSE) [[likely]] {
        state.bank.r[k] = uint16_t(value);
        return;
    }
    uint64_t& mr = state.bank.mr;
    switch (k) {
        case kSE:
            state.bank.r[kSE] = uint16_t(int16_t(int8_t(value)));
            break;
        case 16:
            mr = (mr & ~0xFFFFull) | (value & 0xFFFF);
            break;
        case 17:
            mr = (mr & ~0xFFFFFFFF0000ull) | (uint64_t(value & 0xFFFF) << 16) |
                 ((value & 0x8000) ? 0xFFFFull << 32 : 0);
            break;
        case 18:
            mr = (mr & ~(0xFFFFull << 32)) | (uint64_t(uint16_t(int16_t(int8_t(value)))) << 32);
            break;
        default:
            state.bank.r[k] = uint16_t(value);
    }
}

DCS_HOT void Dcs::post_modify(int n, int mreg) {
    const uint32_t i = state.i[n], m = uint32_t(state.m[mreg]);
    state.i[n] = dcs_detail::post_modified(i, m, state.cbase[n], state.l[n]);
}

// The data-memory address of a DAG1 access: I, bit-reversed in that mode.
DCS_HOT uint32_t Dcs::dag1_addr(uint32_t n) const {
    const uint32_t a = state.i[n] & 0x3FFF;
    return (state.mstat & 2) ? dcs_detail::kRev14.t[a] : a;
}

DCS_HOT uint16_t Dcs::dread_dag1_at(uint32_t n, uint32_t mreg) {
    uint32_t a = state.i[n] & 0x3FFF;
    if (state.mstat & 2) a = dcs_detail::kRev14.t[a];
    uint16_t v = dm_read(a);
    post_modify(int(n), int(mreg));
    return v;
}

DCS_HOT uint16_t Dcs::dread_dag1(uint32_t instr) {
    return dread_dag1_at((instr >> 2) & 3, instr & 3);
}

DCS_HOT uint16_t Dcs::dread_dag2(uint32_t instr) {
    int n = 4 + ((instr >> 2) & 3);
    uint16_t v = dm_read(state.i[n] & 0x3FFF);
    post_modify(n, 4 + (instr & 3));
    return v;
}

DCS_HOT void Dcs::dwrite_dag1(uint32_t instr, uint16_t v) {
    int n = (instr >> 2) & 3;
    uint32_t a = state.i[n] & 0x3FFF;
    if (state.mstat & 2) a = dcs_detail::kRev14.t[a];
    dm_write(a, v);
    post_modify(n, instr & 3);
}

DCS_HOT void Dcs::dwrite_dag2(uint32_t instr, uint16_t v) {
    int n = 4 + ((instr >> 2) & 3);
    dm_write(state.i[n] & 0x3FFF, v);
    post_modify(n, 4 + (instr & 3));
}

DCS_HOT uint16_t Dcs::pread_dag2_at(uint32_t n, uint32_t mreg) {
    uint32_t w = pm_read(state.i[n] & 0x3FFF);
    post_modify(int(n), int(mreg));
    state.px = w & 0xFF;
    return uint16_t(w >> 8);
}

DCS_HOT uint16_t Dcs::pread_dag2(uint32_t instr) {
    return pread_dag2_at(4 + ((instr >> 2) & 3), 4 + (instr & 3));
}

DCS_HOT void Dcs::pwrite_dag2(uint32_t instr, uint16_t v) {
    int n = 4 + ((instr >> 2) & 3);
    pm_write(state.i[n] & 0x3FFF, (uint32_t(v) << 8) | (state.px & 0xFF));
    post_modify(n, 4 + (instr & 3));
}

// Sequencer hot paths (the rest of program flow is in dcs_flow.cpp).
// NOT CE outside a jump tests the counter without counting: it holds
// unless CNTR is 1, the value on which a counting test would expire.
DCS_HOT bool Dcs::cond(uint32_t code) {
    if (code == 14) return state.cntr != 1;
    return g_cond.t[code & 15][state.astat & 0xFF];
}

// A conditional jump on NOT CE counts CNTR down and pops the count stack
// when it expires.
DCS_HOT bool Dcs::jump_cond(uint32_t code) {
    if (code == 14) {
        state.cntr = (state.cntr - 1) & 0x3FFF;
        if (state.cntr >= 1) return true;
        state.cntr = cnt_pop();
        return false;
    }
    return g_cond.t[code & 15][state.astat & 0xFF];
}

// The fetch reached the loop end: whether the loop goes on (to the address
// on top of the PC stack). A counted loop counts down and, when it ends,
// pops the count stack.
DCS_HOT bool Dcs::loop_more() {
    if (state.loop_cond == 14) {
        state.cntr = (state.cntr - 1) & 0x3FFF;
        if (state.cntr >= 1) return true;
        state.cntr = cnt_pop();
        return false;
    }
    return g_cond.t[state.loop_cond][state.astat & 0xFF];
}

// The loop ended: pops it and its PC stack entry; returns the address past
// its end.
inline uint32_t Dcs::loop_exit() {
    uint32_t end = state.loop_end;
    loop_pop();
    pc_pop();
    return (end + 1) & 0x3FFF;
}
