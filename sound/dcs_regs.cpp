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
            return int32_t(st.astat);
        case 1:
            return int32_t(st.mstat);
        case 2:
            return int32_t(st.sstat);
        case 3:
            return int32_t(st.imask);
        case 4:
            return int32_t(st.icntl);
        case 5:
            return int32_t(st.cntr);
        case 6:
            return int16_t(st.bank.r[kSB]);
        case 7:
            return int32_t(st.px);
        case 15:
            return int32_t(pc_pop());
        default:
            return 0;
    }
}

void Dcs::wreg3(uint32_t code, uint32_t v) {
    switch (code & 15) {
        case 0:
            st.astat = v & 0xFF;
            break;
        case 1:
            st.mstat = v & 0x7F;
            update_mstat();
            break;
        case 3:
            st.imask = v & 0x3F;
            check_irqs();
            break;
        case 4:
            st.icntl = v & 0x1F;
            check_irqs();
            break;
        case 5:
            cnt_push(st.cntr);
            st.cntr = v & 0x3FFF;
            break;
        case 6:
            st.bank.r[kSB] = uint16_t(int16_t(int32_t(v << 27) >> 27));
            break;
        case 7:
            st.px = v & 0xFF;
            break;
        case 11:
            sport_tx(v);
            break;
        case 12: {
            st.ifc = v & 0xFFFF;
            static constexpr int kSlot[5] = {kIrq0, kIrq1, kSport0Rx, kSport0Tx, kIrq2};
            for (int b = 0; b < 5; b++)
                if (v & (2u << b)) st.irq_latch[kSlot[b]] = 0;
            for (int b = 0; b < 5; b++)
                if (v & (0x80u << b)) st.irq_latch[kSlot[b]] = 1;
            check_irqs();
            break;
        }
        case 13:
            st.cntr = v & 0x3FFF;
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
            if (code < 4) return int32_t(st.i[n]);
            if (code < 8) return st.m[n];
            return int32_t(st.l[n]);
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
                st.m[n] = sext14(v);
            } else if (code < 12) {
                st.l[n] = v & 0x3FFF;
                update_l(n);
            }
            break;
        }
    }
}

void Dcs::update_l(int n) {
    uint32_t mask = dcs_detail::circ_mask(st.l[n]);
    st.cmask[n] = mask;
    st.cbase[n] = st.i[n] & mask;
}

void Dcs::set_i(int n, uint32_t v) {
    st.i[n] = v & 0x3FFF;
    st.cbase[n] = st.i[n] & st.cmask[n];
}

void Dcs::update_mstat() {
    uint32_t changed = st.mstat ^ st.mstat_applied;
    st.mstat_applied = st.mstat;
    st.astat_clear = 0xFFFFFFF0u | (st.mstat & 4);
    if (changed & 1) std::swap(st.bank, st.alt);
    if (changed & 0x20) timer_enable_changed(st.mstat & 0x20);
}

namespace dcs_detail {
const Rev14 kRev14;
}  // namespace dcs_detail
