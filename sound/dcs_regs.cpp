// Register access by move/load/store codes, the DAGs with circular and
// bit-reversed addressing, and MSTAT changes.
#include <utility>

#include "sound/dcs_inline.h"

namespace {

int32_t sext14(uint32_t v) {
    return int32_t(v << 18) >> 18;
}

}  // namespace

int32_t Dcs::rreg3(uint32_t code) {
    switch (code & 15) {
        case 0:
            return int32_t(state.astat);
        case 1:
            return int32_t(state.mstat);
        case 2:
            return int32_t(state.sstat);
        case 3:
            return int32_t(state.imask);
        case 4:
            return int32_t(state.icntl);
        case 5:
            return int32_t(state.cntr);
        case 6:
            return int16_t(state.bank.r[kSB]);
        case 7:
            return int32_t(state.px);
        case 15:
            // This read pops the PC stack, so reading code 15 twice takes two entries.
            return int32_t(pc_pop());
        default:
            return 0;
    }
}

void Dcs::wreg3(uint32_t code, uint32_t v) {
    switch (code & 15) {
        case 0:
            state.astat = v & 0xFF;
            break;
        case 1:
            state.mstat = v & 0x7F;
            update_mstat();
            break;
        case 3:
            state.imask = v & 0x3F;
            check_irqs();
            break;
        case 4:
            state.icntl = v & 0x1F;
            check_irqs();
            break;
        case 5:
            cnt_push(state.cntr);
            state.cntr = v & 0x3FFF;
            break;
        case 6:
            // The low five bits are sign-extended: 0x1F is stored as 0xFFFF, or -1.
            state.bank.r[kSB] = uint16_t(int16_t(int32_t(v << 27) >> 27));
            break;
        case 7:
            state.px = v & 0xFF;
            break;
        case 11:
            sport_tx(v);
            break;
        case 12: {
            state.ifc = v & 0xFFFF;
            static constexpr int kSlot[5] = {kIrq0, kIrq1, kSport0Rx, kSport0Tx, kIrq2};
            // Bits 1 to 5 clear latches and bits 7 to 11 set them, in kSlot order. Clearing runs
            // first, so a source with both bits set ends up latched.
            for (int b = 0; b < 5; b++)
                if (v & (2u << b)) state.irq_latch[kSlot[b]] = 0;
            for (int b = 0; b < 5; b++)
                if (v & (0x80u << b)) state.irq_latch[kSlot[b]] = 1;
            check_irqs();
            break;
        }
        case 13:
            state.cntr = v & 0x3FFF;
            break;
        case 15:
            pc_push(v & 0x3FFF);
            break;
        default:
            break;  // SSTAT, RX0, TX0, RX1, code 14
    }
}

int32_t Dcs::rreg(uint32_t group, uint32_t code) {
    code &= 15;
    switch (group & 3) {
        case 0:
            return rreg0(code);
        case 3:
            return rreg3(code);
        default: {
            int n = (group == 2 ? 4 : 0) + int(code & 3);
            if (code < 4) return int32_t(state.i[n]);
            if (code < 8) return state.m[n];
            return int32_t(state.l[n]);
        }
    }
}

void Dcs::wreg(uint32_t group, uint32_t code, uint32_t v) {
    code &= 15;
    switch (group & 3) {
        case 0:
            wreg0(code, v);
            break;
        case 3:
            wreg3(code, v);
            break;
        default: {
            int n = (group == 2 ? 4 : 0) + int(code & 3);
            if (code < 4) {
                set_i(n, v);
            } else if (code < 8) {
                state.m[n] = sext14(v);
            } else if (code < 12) {
                state.l[n] = v & 0x3FFF;
                update_l(n);
            }
            break;
        }
    }
}

void Dcs::update_l(int n) {
    uint32_t mask = dcs_detail::circ_mask(state.l[n]);
    state.cmask[n] = mask;
    state.cbase[n] = state.i[n] & mask;
}

void Dcs::set_i(int n, uint32_t v) {
    state.i[n] = v & 0x3FFF;
    state.cbase[n] = state.i[n] & state.cmask[n];
}

void Dcs::update_mstat() {
    // Comparing with the last applied value keeps a repeated write of the same MSTAT from swapping
    // the banks back.
    uint32_t changed = state.mstat ^ state.mstat_applied;
    state.mstat_applied = state.mstat;
    // alu_core ANDs ASTAT with this mask before it sets new flags. With MSTAT bit 2 set the mask
    // keeps AV, so an overflow stays visible through later ALU operations.
    state.astat_clear = 0xFFFFFFF0u | (state.mstat & 4);
    if (changed & 1) std::swap(state.bank, state.alt);
    if (changed & 0x20) timer_enable_changed(state.mstat & 0x20);
}

namespace dcs_detail {
const Rev14 kRev14;
}  // namespace dcs_detail
