// Program sequencer: conditions, the four stacks, loops, interrupts and the
// core reset.
#include <cstring>

#include "sound/dcs_inline.h"

namespace {

// The four stacks share one rule. A push onto a full stack sets its
// overflow bit (the bit above its empty bit in SSTAT) and stores nothing:
// the slot is null. A pop of an empty stack yields entry 0.
template <class Entry, size_t N>
Entry* push_slot(Entry (&entries)[N], int32_t& depth, uint32_t& sstat, uint32_t empty_bit) {
    if (depth >= int32_t(N)) {
        sstat |= empty_bit << 1;
        return nullptr;
    }
    sstat &= ~empty_bit;
    return &entries[depth++];
}

template <class Entry, size_t N>
Entry& pop_slot(Entry (&entries)[N], int32_t& depth, uint32_t& sstat, uint32_t empty_bit) {
    if (depth > 0 && --depth == 0) sstat |= empty_bit;
    return entries[depth];
}

}  // namespace

void Dcs::pc_push(uint32_t v) {
    if (uint32_t* e = push_slot(state.pc_stack, state.pc_sp, state.sstat, 0x01)) *e = v;
}

uint32_t Dcs::pc_pop() {
    return pop_slot(state.pc_stack, state.pc_sp, state.sstat, 0x01);
}

void Dcs::cnt_push(uint32_t v) {
    if (uint32_t* e = push_slot(state.cnt_stack, state.cnt_sp, state.sstat, 0x04)) *e = v;
}

uint32_t Dcs::cnt_pop() {
    return pop_slot(state.cnt_stack, state.cnt_sp, state.sstat, 0x04);
}

void Dcs::stat_push() {
    if (auto* e = push_slot(state.stat_stack, state.stat_sp, state.sstat, 0x10)) {
        (*e)[0] = uint16_t(state.mstat);
        (*e)[1] = uint16_t(state.imask);
        (*e)[2] = uint16_t(state.astat);
    }
}

void Dcs::stat_pop() {
    const uint16_t* e = pop_slot(state.stat_stack, state.stat_sp, state.sstat, 0x10);
    state.mstat = e[0] & 0x7F;
    update_mstat();
    state.imask = e[1] & 0x3F;
    state.astat = e[2] & 0xFF;
    check_irqs();
}

void Dcs::loop_push(uint32_t v) {
    if (uint32_t* e = push_slot(state.loop_stack, state.loop_sp, state.sstat, 0x40)) {
        *e = v;
        state.loop_end = v >> 4;
        state.loop_cond = v & 15;
    }
}

// The active loop becomes the new top entry (none: end 0xFFFF, code 0).
void Dcs::loop_pop() {
    pop_slot(state.loop_stack, state.loop_sp, state.sstat, 0x40);
    if (state.loop_sp == 0) {
        state.loop_end = 0xFFFF;
        state.loop_cond = 0;
    } else {
        uint32_t e = state.loop_stack[state.loop_sp - 1];
        state.loop_end = e >> 4;
        state.loop_cond = e & 15;
    }
}

namespace {
struct IrqSource {
    int slot;
    uint32_t imask_bit;
    uint32_t edge_bit;  // ICNTL bit choosing edge mode; 0: latch only
};
// By priority, highest first; source n jumps to 4n + 4. ICNTL chooses edge
// or level only for external pins: IRQ1 is SPORT1's autobuffer-complete
// interrupt on this board and always latches, so a pulse that comes while
// it is masked waits instead of being lost.
constexpr IrqSource kSources[6] = {
    {kIrq2, 0x20, 0x04}, {kSport0Tx, 0x10, 0}, {kSport0Rx, 0x08, 0},
    {kIrq1, 0x04, 0},    {kIrq0, 0x02, 0x01},  {kTimerIrq, 0x01, 0},
};
}  // namespace

void Dcs::check_irqs() {
    uint64_t any = 0;
    std::memcpy(&any, state.irq_line, 6);
    uint64_t latches = 0;
    std::memcpy(&latches, state.irq_latch, 6);
    if (!(any | latches) || !state.imask) return;
    for (int n = 0; n < 6; n++) {
        const IrqSource& s = kSources[n];
        bool latch = s.edge_bit == 0 || (state.icntl & s.edge_bit);
        bool req = latch ? state.irq_latch[s.slot] : state.irq_line[s.slot];
        if (req && (state.imask & s.imask_bit)) {
            generate_irq(s.slot, n);
            return;
        }
    }
}

void Dcs::generate_irq(int latch, int source) {
    state.irq_latch[latch] = 0;
    forget_idle_candidate();
    pc_push(state.pc);
    stat_push();
    state.pc = uint32_t(4 * source + 4);
    state.idle = 0;
    if (state.icntl & 0x10)
        state.imask &= ~((1u << (6 - source)) - 1);
    else
        state.imask &= 0xFFC0;
}

void Dcs::core_reset() {
    for (int n = 0; n < 8; n++) {
        state.l[n] &= 0x3FFF;
        state.i[n] &= 0x3FFF;
        update_l(n);
    }
    state.pc = 0;
    state.cur_pc = 0;
    state.loop_end = 0xFFFF;
    state.loop_cond = 0;
    state.astat_clear = 0xFFFFFFF0u;
    state.idle = 0;
    state.sstat = 0x55;
    state.mstat = 0;
    update_mstat();
    state.imask = 0;
    state.flag_out = state.fl0 = state.fl1 = state.fl2 = 0;
    state.pc_sp = state.cnt_sp = state.stat_sp = state.loop_sp = 0;
    std::memset(state.irq_line, 0, sizeof state.irq_line);
    std::memset(state.irq_latch, 0, sizeof state.irq_latch);
    std::memset(state.reserved1, 0, sizeof state.reserved1);
}
