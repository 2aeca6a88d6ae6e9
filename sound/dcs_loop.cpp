// One-instruction loops of a computation with a dual read: the run loop
// (dcs_exec.cpp) hands over their passes once a fetch found the loop going
// on and the loop's start at its end (LOOP1 there).
#include <algorithm>
#include <cstring>

#include "sound/dcs_inline.h"
#include "sound/dcs_units.h"

namespace {

// A stretch of one of the RAMs as a DAG reads it: the addresses [lo, hi)
// lie `step` bytes apart in the host's memory, the one asked for at `at`
// (a host address as an integer, which no pointer check follows: a stretch
// ends one step past the last word it read).
struct Span {
    uint32_t lo, hi;
    uintptr_t at;
    uint32_t step;
};

uint16_t read16(uintptr_t at) {
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(at), 2);
    return v;
}
uint32_t read32(uintptr_t at) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(at), 4);
    return v;
}

// The RAM around data-memory address a (14 bits): the external RAM (a
// 16-bit value in bits 8-23 of each 32-bit word, which repeats every 0x800
// addresses) or the internal data RAM; false for the other addresses.
bool dm_span(const DcsState& s, uint32_t a, Span& out) {
    if (a < 0x2000) {
        out.lo = a & ~0x7FFu;
        out.hi = out.lo + 0x800;
        out.at = reinterpret_cast<uintptr_t>(&s.eram[a & 0x7FF]) + 1;  // little-endian: bits 8-23
        out.step = 4;
        return true;
    }
    if (a - 0x3800 < 0x200) {
        out.lo = 0x3800;
        out.hi = 0x3A00;
        out.at = reinterpret_cast<uintptr_t>(&s.dram[a - 0x3800]);
        out.step = 2;
        return true;
    }
    return false;
}

// The program memory around address a (14 bits): the internal RAM, the
// external RAM (repeating every 0x800 addresses), or a stretch where
// nothing is mapped and every word reads as the 0 at `zero`.
Span pm_span(const DcsState& s, uintptr_t zero, uint32_t a) {
    if (a < 0x400) return {0, 0x400, reinterpret_cast<uintptr_t>(&s.pram[a]), 4};
    if (a < 0x800) return {0x400, 0x800, zero, 0};
    if (a < 0x2000)
        return {a & ~0x7FFu, (a & ~0x7FFu) + 0x800, reinterpret_cast<uintptr_t>(&s.eram[a & 0x7FF]), 4};
    return {0x2000, 0x4000, zero, 0};
}

// One DAG of the dual read as a loop's passes walk it, read once (the word
// changes none of it): which I register, its value (kept here until the
// passes stop), the modifier and the circular buffer.
struct DualDag {
    uint32_t n, i, base, l;
    int32_t m;
    DCS_HOT DualDag(const DcsState& s, uint32_t in, uint32_t mreg)
        : n(in), i(s.i[in]), base(s.cbase[in]), l(s.l[in]), m(s.m[mreg]) {}
    // I after the post-modify of a pass at address a.
    DCS_HOT uint32_t after(uint32_t a) const { return dcs_detail::post_modified(a, uint32_t(m), base, l); }
};

// The registers that the passes of a dual-read loop keep in locals: DAG1
// (the data-memory read) and DAG2 (the program-memory read); for a
// multiply-accumulate counted down by CNTR, MR and the count too.
struct DualRegs {
    DualDag d1, d2;
    uint64_t mr;
    uint32_t cntr;
    DCS_HOT DualRegs(const DcsState& s, const DcsOp& e)
        : d1(s, e.cond, e.fn), d2(s, e.z, e.imm), mr(s.bank.mr), cntr(s.cntr) {}
    DCS_HOT void store_dags(DcsState& s) const {
        s.i[d1.n] = d1.i;
        s.i[d2.n] = d2.i;
    }
    // After at least one pass: MR, the count, and MV set once from MR.
    DCS_HOT void store_mac(DcsState& s) const {
        s.bank.mr = mr;
        s.cntr = cntr;
        s.astat = dcs_with_mv(s.astat, mr);
    }
};

// A pass's reads into their registers: the data word into the entry's `a`,
// bits 8-23 of the program-memory word w into `b`, its low byte into PX.
DCS_HOT void store_reads(DcsState& s, const DcsOp& e, uint16_t xv, uint32_t w) {
    s.px = w & 0xFF;
    s.bank.r[e.a] = xv;
    s.bank.r[e.b] = uint16_t(w >> 8);
}

// Passes, from one at address a, up to `cap` (at least one), that read
// inside `span` and whose post-modifies by m, but the last one's, need no
// correction of the circular buffer at `base` of length l: their addresses
// are a, a + m, a + 2m, and so on.
uint32_t straight_passes(uint32_t a, int32_t m, uint32_t base, uint32_t l, const Span& span, uint32_t cap) {
    int32_t lo = int32_t(span.lo), hi = int32_t(span.hi) - 1;
    if (l != 0) {
        lo = std::max(lo, int32_t(base));
        hi = std::min(hi, int32_t(base + l) - 1);
    }
    const int32_t first = int32_t(a) + m;  // the address after the first pass
    uint32_t more;
    if (first < lo || first > hi)
        more = 0;
    else if (m > 0)
        more = uint32_t((hi - int32_t(a)) / m);
    else if (m < 0)
        more = uint32_t((int32_t(a) - lo) / -m);
    else
        return cap;
    return more < cap ? more + 1 : cap;
}

}  // namespace

// The passes of a one-instruction loop whose word is a computation with a
// dual read (N its function), from one whose fetch found the loop going on,
// at cycle `cyc`: the I registers in locals, the modifiers, lengths, buffer
// bases and the addressing mode read once (the word changes none of them).
// Stops at `end`, with the loop's last pass run, or with a pass still to
// run, which the caller runs: one whose data-memory address is outside the
// RAMs, or the loop's last pass. `stop` says which; where the loop ended,
// the caller pops it. Returns the cycle counter.
template <uint32_t N>
[[gnu::noinline]] uint64_t Dcs::dual_loop(const DcsOp& entry, uint64_t cyc, uint64_t end, DcsLoopStop& stop) {
    // A multiply-accumulate counted down by CNTR whose operands are not MR:
    // MR and the count stay in locals until the passes stop, and MV is set
    // once from the last pass's result (nothing else that the passes do
    // reads them).
    if constexpr (N > 16) {
        const uint32_t mr_at = offset_of(&state.bank.mr);
        const auto reads_mr = [mr_at](uint32_t at) { return at - mr_at < sizeof state.bank.mr; };
        if (state.loop_cond == 14 && !reads_mr(entry.x) && !reads_mr(entry.y)) {
            // Without bit reversal the addresses go straight from one pass
            // to the next: the passes run in stretches.
            if (state.mstat & 2) return dual_passes<N, true>(entry, cyc, end, stop);
            return mac_stretches<N>(entry, cyc, end, stop);
        }
    }
    return dual_passes<N, false>(entry, cyc, end, stop);
}

template <uint32_t N, bool kCountedMac>
DCS_HOT uint64_t Dcs::dual_passes(const DcsOp& entry, uint64_t cyc, uint64_t end, DcsLoopStop& stop) {
    DcsState& s = state;
    const DcsOp e = entry;  // a copy that the register writes cannot reach
    DualRegs r(s, e);
    const bool rev = s.mstat & 2;
    [[maybe_unused]] const uint32_t mstat = s.mstat;
    [[maybe_unused]] const uint64_t cyc0 = cyc;
    stop = DcsLoopStop::kPassNext;
    for (;;) {
        uint32_t da = r.d1.i & 0x3FFF;
        if (rev) da = dcs_detail::kRev14.t[da];
        uint16_t xv;
        if (da < 0x2000)
            xv = uint16_t(s.eram[da & 0x7FF] >> 8);
        else if (da - 0x3800 < 0x200)
            xv = s.dram[da - 0x3800];
        else
            break;
        if constexpr (kCountedMac)
            r.mr = dcs_mac_value(N - 16, operand(e.x), operand(e.y), r.mr, mstat);
        else
            compute_decoded<N>(e, false);
        r.d1.i = r.d1.after(r.d1.i);
        const uint32_t w = pm_read(r.d2.i & 0x3FFF);
        r.d2.i = r.d2.after(r.d2.i);
        store_reads(s, e, xv, w);
        if (++cyc >= end) break;
        if constexpr (kCountedMac) {
            // The loop's test (CE): the count goes down; at its end the
            // count stack gives the outer one back.
            r.cntr = (r.cntr - 1) & 0x3FFF;
            if (r.cntr >= 1) continue;
            r.cntr = cnt_pop();
            stop = DcsLoopStop::kLastPassNext;
            break;
        } else {
            if (!loop_more()) {
                stop = DcsLoopStop::kLastPassNext;
                break;
            }
        }
    }
    r.store_dags(s);
    if constexpr (kCountedMac) {
        if (cyc != cyc0) r.store_mac(s);  // each pass counted one cycle
    }
    return cyc;
}

namespace {

// k passes (at least one) of MAC function F over operands already read as
// the function reads them, with the product shifted by kShift; the X read
// at host address p1, the Y read at p2, stepped by s1 and s2 (an operand
// that follows a read takes the value for the next pass). Returns MR.
template <uint32_t F, bool kXFollows, bool kYFollows, uint32_t kShift>
DCS_HOT uint64_t mac_run(uint64_t mr, uint32_t& x, uint32_t& y, uintptr_t p1, uintptr_t s1, uintptr_t p2,
                         uintptr_t s2, uint32_t k) {
    constexpr uint32_t kKind = dcs_mac_kind(F);
    uint32_t xo = x, yo = y;
    do {
        mr = dcs_mac_sum(F, mr, dcs_mac_product(xo, yo, kShift));
        if constexpr (kXFollows) xo = dcs_mac_operand(read16(p1), kKind & 2);
        if constexpr (kYFollows) yo = dcs_mac_operand(read16(p2), kKind & 1);
        p1 += s1;
        p2 += s2;
    } while (--k != 0);
    x = xo;
    y = yo;
    return mr;
}

}  // namespace

// The passes of a multiply-accumulate loop counted down by CNTR whose
// operands are not MR, without bit reversal (N its function); called and
// ending as dual_passes. The passes run in stretches: before each, the
// number of passes that read inside one RAM through both DAGs, wrap
// neither circular buffer and fit both the count and the budget is worked
// out; those passes then run on host addresses stepped by the modifiers,
// with the operands, MR and the count in locals. An operand that is the
// register a read fills takes each value read for the next pass. The
// loop's last pass runs here too. When the passes stop, the last values
// read go into the registers and MV is set once from MR.
template <uint32_t N>
DCS_HOT uint64_t Dcs::mac_stretches(const DcsOp& entry, uint64_t cyc, uint64_t end, DcsLoopStop& stop) {
    DcsState& s = state;
    const DcsOp e = entry;  // a copy that the register writes cannot reach
    DualRegs r(s, e);
    const uintptr_t zero = reinterpret_cast<uintptr_t>(&zero_);
    const uint64_t cyc0 = cyc;
    constexpr uint32_t kF = N - 16, kKind = dcs_mac_kind(kF);
    const uint32_t shift = dcs_mac_shift(s.mstat);
    const bool x_follows = e.x == offset_of(&s.bank.r[e.a]), y_follows = e.y == offset_of(&s.bank.r[e.b]);
    const uint32_t variant = 4 * x_follows + 2 * y_follows + shift;
    uint32_t x = dcs_mac_operand(operand(e.x), kKind & 2), y = dcs_mac_operand(operand(e.y), kKind & 1);
    uint32_t w = 0;
    uint16_t xv = 0;
    bool last = false;  // the loop ended: its last pass is next
    for (;;) {
        const uint32_t a1 = r.d1.i & 0x3FFF, a2 = r.d2.i & 0x3FFF;
        Span d;
        if (!dm_span(s, a1, d)) {  // the pass goes the plain way
            stop = last ? DcsLoopStop::kLastPassNext : DcsLoopStop::kPassNext;
            break;
        }
        const Span p = pm_span(s, zero, a2);
        // The passes the budget and the count leave: when the count runs
        // out first, the loop's last pass follows its last test.
        const bool to_last = !last && end - cyc > r.cntr;
        uint32_t k = last ? 1 : to_last ? r.cntr + 1 : uint32_t(end - cyc);
        k = straight_passes(a1, r.d1.m, r.d1.base, r.d1.l, d, k);
        k = straight_passes(a2, r.d2.m, r.d2.base, r.d2.l, p, k);
        const uintptr_t s1 = uintptr_t(intptr_t(d.step) * r.d1.m), s2 = uintptr_t(intptr_t(p.step) * r.d2.m);
        // The Y read takes bits 8-23 of each program-memory word.
        uintptr_t p1 = d.at, p2 = p.at + 1;
        // Which operands follow the reads, and the product's shift.
#define DCS_MAC_RUN(n, xf, yf, sh)                                     \
    case n:                                                            \
        r.mr = mac_run<kF, xf, yf, sh>(r.mr, x, y, p1, s1, p2, s2, k); \
        break;
        switch (variant) {
            DCS_MAC_RUN(0, false, false, 0)
            DCS_MAC_RUN(1, false, false, 1)
            DCS_MAC_RUN(2, false, true, 0)
            DCS_MAC_RUN(3, false, true, 1)
            DCS_MAC_RUN(4, true, false, 0)
            DCS_MAC_RUN(5, true, false, 1)
            DCS_MAC_RUN(6, true, true, 0)
            DCS_MAC_RUN(7, true, true, 1)
        }
#undef DCS_MAC_RUN
        p1 += uintptr_t(k - 1) * s1;
        p2 += uintptr_t(k - 1) * s2;
        xv = read16(p1);
        w = read32(p2 - 1);
        r.d1.i = r.d1.after(a1 + uint32_t(int32_t(k - 1) * r.d1.m));
        r.d2.i = r.d2.after(a2 + uint32_t(int32_t(k - 1) * r.d2.m));
        cyc += k;
        // The loop's test (CE) after each pass but one that reached the
        // budget or was the last: the count goes down; at its end the count
        // stack gives the outer one back, and the last pass follows.
        if (last || (to_last && k == r.cntr + 1)) {
            if (!last) r.cntr = cnt_pop();
            stop = DcsLoopStop::kEnded;
            break;
        }
        if (cyc >= end) {
            r.cntr -= k - 1;
            stop = DcsLoopStop::kPassNext;
            break;
        }
        r.cntr -= k;
        if (r.cntr >= 1) continue;
        r.cntr = cnt_pop();
        last = true;
    }
    if (cyc != cyc0) {
        r.store_dags(s);
        r.store_mac(s);
        store_reads(s, e, xv, w);
    }
    return cyc;
}

// The run loop's handlers call each function's loop.
#define DCS_DUAL_LOOP(n) template uint64_t Dcs::dual_loop<n>(const DcsOp&, uint64_t, uint64_t, DcsLoopStop&);
// clang-format off
DCS_DUAL_LOOP(0) DCS_DUAL_LOOP(1) DCS_DUAL_LOOP(2) DCS_DUAL_LOOP(3) DCS_DUAL_LOOP(4) DCS_DUAL_LOOP(5)
DCS_DUAL_LOOP(6) DCS_DUAL_LOOP(7) DCS_DUAL_LOOP(8) DCS_DUAL_LOOP(9) DCS_DUAL_LOOP(10) DCS_DUAL_LOOP(11)
DCS_DUAL_LOOP(12) DCS_DUAL_LOOP(13) DCS_DUAL_LOOP(14) DCS_DUAL_LOOP(15) DCS_DUAL_LOOP(16) DCS_DUAL_LOOP(17)
DCS_DUAL_LOOP(18) DCS_DUAL_LOOP(19) DCS_DUAL_LOOP(20) DCS_DUAL_LOOP(21) DCS_DUAL_LOOP(22) DCS_DUAL_LOOP(23)
DCS_DUAL_LOOP(24) DCS_DUAL_LOOP(25) DCS_DUAL_LOOP(26) DCS_DUAL_LOOP(27) DCS_DUAL_LOOP(28) DCS_DUAL_LOOP(29)
DCS_DUAL_LOOP(30) DCS_DUAL_LOOP(31)
// clang-format on
#undef DCS_DUAL_LOOP
