// Program sequencer: conditions, the four stacks, loops, interrupts and the
// core reset.
#include <cstring>

#include "sound/dcs_inline.h"

// Stacks: a push onto a full stack sets its overflow bit and stores nothing;
// a pop of an empty stack yields entry 0.
void Dcs::pc_push(uint32_t v) {
    if (st.pc_sp >= 16) {
        st.sstat |= 0x02;
        return;
    }
    st.pc_stack[st.pc_sp++] = v;
    st.sstat &= ~0x01u;
}

uint32_t Dcs::pc_pop() {
    if (st.pc_sp > 0 && --st.pc_sp == 0) st.sstat |= 0x01;
    return st.pc_stack[st.pc_sp];
}

void Dcs::cnt_push(uint32_t v) {
    if (st.cnt_sp >= 4) {
        st.sstat |= 0x08;
        return;
    }
    st.cnt_stack[st.cnt_sp++] = v;
    st.sstat &= ~0x04u;
}

uint32_t Dcs::cnt_pop() {
    if (st.cnt_sp > 0 && --st.cnt_sp == 0) st.sstat |= 0x04;
    return st.cnt_stack[st.cnt_sp];
}

void Dcs::stat_push() {
    if (st.stat_sp >= 4) {
        st.sstat |= 0x20;
        return;
    }
    uint16_t* e = st.stat_stack[st.stat_sp++];
    e[0] = uint16_t(st.mstat);
    e[1] = uint16_t(st.imask);
    e[2] = uint16_t(st.astat);
    st.sstat &= ~0x10u;
}

void Dcs::stat_pop() {
    if (st.stat_sp > 0 && --st.stat_sp == 0) st.sstat |= 0x10;
    const uint16_t* e = st.stat_stack[st.stat_sp];
    st.mstat = e[0] & 0x7F;
    update_mstat();
    st.imask = e[1] & 0x3F;
    st.astat = e[2] & 0xFF;
    check_irqs();
}

void Dcs::loop_push(uint32_t v) {
    if (st.loop_sp >= 4) {
        st.sstat |= 0x80;
        return;
    }
    st.loop_stack[st.loop_sp++] = v;
    st.loop_end = v >> 4;
    st.loop_cond = v & 15;
    st.sstat &= ~0x40u;
}

void Dcs::loop_pop() {
    if (st.loop_sp > 0 && --st.loop_sp == 0) st.sstat |= 0x40;
    if (st.loop_sp == 0) {
        st.loop_end = 0xFFFF;
        st.loop_cond = 0;
    } else {
        uint32_t e = st.loop_stack[st.loop_sp - 1];
        st.loop_end = e >> 4;
        st.loop_cond = e & 15;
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
    std::memcpy(&any, st.irq_line, 6);
    uint64_t latches = 0;
    std::memcpy(&latches, st.irq_latch, 6);
    if (!(any | latches) || !st.imask) return;
    for (int n = 0; n < 6; n++) {
        const IrqSource& s = kSources[n];
        bool latch = s.edge_bit == 0 || (st.icntl & s.edge_bit);
        bool req = latch ? st.irq_latch[s.slot] : st.irq_line[s.slot];
        if (req && (st.imask & s.imask_bit)) {
            generate_irq(s.slot, n);
            return;
        }
    }
}

void Dcs::generate_irq(int latch, int source) {
    st.irq_latch[latch] = 0;
    forget_idle_candidate();
    pc_push(st.pc);
    stat_push();
    st.pc = uint32_t(4 * source + 4);
    st.idle = 0;
    if (st.icntl & 0x10)
        st.imask &= ~((1u << (6 - source)) - 1);
    else
        st.imask &= 0xFFC0;
}

void Dcs::core_reset() {
    for (int n = 0; n < 8; n++) {
        st.l[n] &= 0x3FFF;
        st.i[n] &= 0x3FFF;
        update_l(n);
    }
    st.pc = 0;
    st.cur_pc = 0;
    st.loop_end = 0xFFFF;
    st.loop_cond = 0;
    st.astat_clear = 0xFFFFFFF0u;
    st.idle = 0;
    st.sstat = 0x55;
    st.mstat = 0;
    update_mstat();
    st.imask = 0;
    st.flag_out = st.fl0 = st.fl1 = st.fl2 = 0;
    st.pc_sp = st.cnt_sp = st.stat_sp = st.loop_sp = 0;
    std::memset(st.irq_line, 0, sizeof st.irq_line);
    std::memset(st.irq_latch, 0, sizeof st.irq_latch);
    std::memset(st.reserved1, 0, sizeof st.reserved1);
}
