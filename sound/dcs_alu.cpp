// The three computation units' word-level entry points: operand selection
// from the instruction word, then the units themselves (dcs_units.h).
#include "sound/dcs_units.h"

// Each entry point cuts its function number and operand selectors out of the instruction word,
// reads the operands from the current bank, and hands the values to alu_core, mac_core or
// shift_core. alu_x masks its code to three bits, so callers may pass the word shifted right by 8
// with higher bits still in it. mac_x and shift_op replace codes 0 and 1 and leave the others to
// alu_x.
uint16_t Dcs::alu_x(uint32_t code) const {
    const DcsBank& b = state.bank;
    switch (code & 7) {
        case 0:
            return b.r[kAX0];
        case 1:
            return b.r[kAX1];
        case 2:
            return b.r[kAR];
        case 3:
            return uint16_t(b.mr);
        case 4:
            return uint16_t(b.mr >> 16);
        case 5:
            return uint16_t(b.mr >> 32);
        case 6:
            return b.r[kSR0];
        default:
            return b.r[kSR1];
    }
}

uint16_t Dcs::mac_x(uint32_t code) const {
    switch (code & 7) {
        case 0:
            return state.bank.r[kMX0];
        case 1:
            return state.bank.r[kMX1];
        default:
            return alu_x(code);
    }
}

void Dcs::alu_op(uint32_t instr, bool z) {
    const DcsBank& b = state.bank;
    uint32_t yop = (instr >> 11) & 3;
    // Selector 3 names no register and supplies a constant 0.
    uint32_t y = yop == 0 ? b.r[kAY0] : yop == 1 ? b.r[kAY1] : yop == 2 ? b.r[kAF] : 0;
    alu_core((instr >> 13) & 15, alu_x(instr >> 8), y, z);
}

void Dcs::mac_op(uint32_t instr, bool z) {
    const DcsBank& b = state.bank;
    uint32_t f = (instr >> 13) & 15, yop = (instr >> 11) & 3;
    // MAC function 0 ends here, before mac_core, so no register or flag changes.
    if (f == 0) return;
    uint32_t yu = yop == 0 ? b.r[kMY0] : yop == 1 ? b.r[kMY1] : yop == 2 ? b.r[kMF] : 0;
    mac_core(f, mac_x(instr >> 8), yu, z);
}

void Dcs::shift_op(uint32_t instr, int32_t e) {
    uint32_t xop = (instr >> 8) & 7;
    shift_core((instr >> 11) & 15, xop <= 1 ? state.bank.r[kSI] : alu_x(xop), e);
}
