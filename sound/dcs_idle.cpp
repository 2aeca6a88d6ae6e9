// Wait-loop detector: a short backward jump over register-only code whose
// registers come round unchanged can only end by an interrupt, so the run
// loop may skip straight to the next event.
#include <cstring>

#include "sound/dcs_inline.h"

namespace {

// Words a wait loop may consist of: none of them touches memory or the
// sequencer's stacks.
bool loop_word_ok(uint32_t w, uint32_t t, uint32_t j) {
    uint32_t top = w >> 16;
    if (top == 0x00) return true;
    if (top == 0x0D) return ((w >> 8) & 3) != 3 && ((w >> 10) & 3) != 3;
    if (top >= 0x18 && top <= 0x1B) {
        uint32_t to = (w >> 4) & 0x3FFF;
        return (w & 15) != 14 && to >= t && to <= j;
    }
    if ((top >= 0x30 && top <= 0x3B) || (top >= 0x40 && top <= 0x4F)) return true;
    if (top >= 0x20 && top <= 0x27) return true;
    return top == 0x0E || top == 0x0F;
}

bool mapped(uint32_t a) {
    return a < 0x400 || (a >= 0x800 && a < 0x2000);
}

}  // namespace

void Dcs::forget_idle_candidate() {
    cand_.jump = ~0u;
    cand_.eligible = false;
}

void Dcs::idle_snapshot() {
    cand_.bank = state.bank;
    cand_.astat = state.astat;
    cand_.mstat = state.mstat;
    cand_.imask = state.imask;
    cand_.cntr = state.cntr;
    std::memcpy(cand_.i, state.i, sizeof cand_.i);
    cand_.cycles = state.cycles;
}

bool Dcs::idle_same() const {
    return std::memcmp(&cand_.bank, &state.bank, sizeof state.bank) == 0 && cand_.astat == state.astat &&
           cand_.mstat == state.mstat && cand_.imask == state.imask && cand_.cntr == state.cntr &&
           std::memcmp(cand_.i, state.i, sizeof cand_.i) == 0;
}

void Dcs::idle_jump(uint32_t j, uint32_t t, uint32_t code) {
    if (t == j && code != 14) {
        skip_ = true;
        return;
    }
    if (t >= j || j - t > 12) return;
    if (state.loop_end != 0xFFFF && state.loop_end >= t && state.loop_end <= j) return;
    if (cand_.jump == j && cand_.target == t) {
        if (cand_.eligible) {
            if (state.cycles - cand_.cycles < 14 && idle_same()) {
                skip_ = true;
                return;
            }
            idle_snapshot();
            return;
        }
        // The word that keeps the loop from being a wait loop is still there.
        if (pm_read(cand_.blocker) == cand_.blocker_word) return;
    }
    cand_.jump = j;
    cand_.target = t;
    bool ok = true;
    for (uint32_t a = t; a <= j && ok; a++) {
        if (!mapped(a)) continue;
        const uint32_t w = pm_read(a);
        ok = loop_word_ok(w, t, j);
        if (!ok) {
            cand_.blocker = a;
            cand_.blocker_word = w;
        }
    }
    cand_.eligible = ok;
    if (ok) idle_snapshot();
}
