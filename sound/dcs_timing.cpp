// Catch-up loop, interval timer, SPORT1 autobuffer output and the sample
// queue.
#include <algorithm>
#include <cstring>

#include "sound/dcs_inline.h"

namespace {
constexpr size_t kQueueMax = 400000;   // trim when the queue grows past this
constexpr size_t kQueueKeep = 200000;  // newest samples kept by a trim
}  // namespace

uint64_t Dcs::run_until(uint64_t target) {
    forget_idle_candidate();
    DcsState& s = state;
    if (rom_.empty() || s.in_reset) {
        // Without a program nothing runs the serial output or the timer; a
        // state loaded from a board with sound may still have them due, and
        // their schedules must not fall behind the clock.
        if (rom_.empty() && s.cycles < target) {
            pump_stop();
            s.next_timer = kDcsNever;
        }
        if (s.cycles < target) s.cycles = target;
        return s.cycles;
    }
    while (s.cycles < target) {
        uint64_t end = std::min({target, s.next_pump, s.next_timer});
        check_irqs();
        if (s.cycles < end) {
            if (s.idle) {
                s.cycles = end;
            } else {
                run_slice(end);
            }
        }
        if (s.in_reset) {
            s.cycles = target;
            return s.cycles;
        }
        if (s.cycles >= s.next_pump) pump();
        if (s.cycles >= s.next_timer) timer_fire();
    }
    return s.cycles;
}

// ---- SPORT1 transmit and the output pump ----

double Dcs::sample_rate() const {
    double r;
    std::memcpy(&r, &state.sample_rate_bits, sizeof r);
    return r;
}

void Dcs::set_sample_rate(double r) {
    std::memcpy(&state.sample_rate_bits, &r, sizeof r);
}

void Dcs::pump_stop() {
    state.next_pump = kDcsNever;
    state.pump_step = 0;
}

void Dcs::sport_tx(uint32_t) {
    if (!(state.ctrl[31] & 0x800) || !(state.ctrl[15] & 2)) {
        pump_stop();
        return;
    }
    uint32_t r = (state.ctrl[15] >> 9) & 7;
    uint32_t mreg = (r & 4) | ((state.ctrl[15] >> 7) & 3);
    state.ab_ireg = r;
    state.ab_mod = uint32_t(state.m[mreg]) & 0xFFFF;
    state.ab_len = state.l[r] & 0xFFFF;
    state.i[r] &= ~0xFu;
    state.cbase[r] = state.i[r] & state.cmask[r];
    state.ab_base = state.i[r];
    uint64_t period = (state.ctrl[18] & 0x4000) ? (uint64_t(state.ctrl[17]) + 1) * 8192 : 81920;
    state.sample_period = period;
    set_sample_rate(2560000000.0 / double(period));
    if (state.ab_mod == 0) {
        pump_stop();
        return;
    }
    state.pump_step = pump_step_for(period, state.ab_len, state.ab_mod);
    state.pump_pos = state.cycles * 256 + state.pump_step;
    state.next_pump = state.pump_pos >> 8;
}

uint64_t Dcs::pump_step_for(uint64_t period, uint32_t len, uint32_t mod) {
    // One half-buffer of sample periods, but never less than one sample
    // period: a half-buffer that holds no whole sample would otherwise pump
    // hundreds of times per DSP cycle and move nothing.
    uint64_t step = period * len / (2 * uint64_t(mod));
    return step < period ? period : step;
}

void Dcs::pulse_irq1() {
    if (!state.irq_line[kIrq1]) state.irq_latch[kIrq1] = 1;
    state.irq_line[kIrq1] = 1;
    check_irqs();
    state.irq_line[kIrq1] = 0;
}

void Dcs::pump() {
    const uint32_t r = state.ab_ireg & 7;
    const int64_t len = state.ab_len, mod = state.ab_mod;
    const int64_t count = mod ? len / (2 * mod) : len / 2;
    int64_t p = state.i[r];
    for (int64_t k = 0; k < count; k++) {
        uint16_t v = dm_read(uint32_t(p) & 0x3FFF);
        if (sound_enabled) queue_.push_back(int16_t(v));
        p += mod;
    }
    if (queued_samples() > kQueueMax) {
        queue_.erase(queue_.begin(), queue_.end() - kQueueKeep);
        queue_head_ = 0;
    }
    if (p >= int64_t(state.cbase[r]) + len) {
        pulse_irq1();
        p = state.cbase[r];
    }
    state.i[r] = uint32_t(p) & 0x3FFF;
    state.cbase[r] = state.i[r] & state.cmask[r];
    if (state.pump_step) {
        state.pump_pos += state.pump_step;
        state.next_pump = state.pump_pos >> 8;
    } else {
        state.next_pump = kDcsNever;
    }
}

size_t Dcs::pull_samples(int16_t* dst, size_t n) {
    size_t count = std::min(n, queued_samples());
    if (count) std::memcpy(dst, queue_.data() + queue_head_, count * sizeof(int16_t));
    queue_head_ += count;
    if (queue_head_ == queue_.size()) {
        queue_.clear();
        queue_head_ = 0;
    } else if (queue_head_ > 65536 && queue_head_ * 2 > queue_.size()) {
        queue_.erase(queue_.begin(), queue_.begin() + ptrdiff_t(queue_head_));
        queue_head_ = 0;
    }
    return count;
}

void Dcs::drop_samples() {
    queue_.clear();
    queue_head_ = 0;
}

// ---- Interval timer ----

void Dcs::timer_restart() {
    state.tstart = state.cycles;
    state.tfired = 0;
    state.next_timer = state.cycles + uint64_t(state.tscale) * (uint64_t(state.tcount) + 1);
}

void Dcs::timer_enable_changed(bool on) {
    if (on) {
        state.timer_on = 1;
        timer_restart();
    } else {
        update_timer_count();
        state.timer_on = 0;
        state.next_timer = kDcsNever;
    }
}

uint32_t Dcs::timer_count_now() const {
    uint64_t ticks = (state.cycles - state.tstart) / state.tscale;
    if (ticks <= state.tcount) return uint32_t(state.tcount - ticks);
    return uint32_t(state.tperiod - (ticks - state.tcount - 1) % (uint64_t(state.tperiod) + 1));
}

void Dcs::update_timer_count() {
    if (!state.timer_on) return;
    state.tcount = timer_count_now();
    state.ctrl[28] = uint16_t(state.tcount);
}

void Dcs::timer_fire() {
    uint64_t k1 = uint64_t(state.tfired) + 1;
    state.tfired = uint32_t(k1);
    if (state.tperiod >= 11 || state.tscale >= 2) {
        uint64_t period = uint64_t(state.tperiod) + 1;
        uint64_t next = state.tstart + uint64_t(state.tscale) * (k1 * period + state.tcount + 1);
        state.next_timer = std::max(next, state.cycles + 1);
        if (state.tfired >= kDcsTimerRebase) {
            // Fold all but the last expiry into the start cycle: with one expiry
            // left counted the count formula stays past its first TCOUNT stretch
            // and the start cannot move past now, whatever TCOUNT is.
            state.tstart += uint64_t(state.tscale) * (k1 - 1) * period;
            state.tfired = 1;
        }
    } else {
        state.next_timer = kDcsNever;
    }
    state.irq_line[kTimerIrq] = 0;
    state.irq_latch[kTimerIrq] = 1;
    check_irqs();
}
