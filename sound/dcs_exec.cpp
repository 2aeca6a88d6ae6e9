// Fetch and dispatch of one instruction word: one switch on the top byte.
#include "sound/dcs_inline.h"

namespace {
int32_t sext14(uint32_t v) {
    return int32_t(v << 18) >> 18;
}
}  // namespace

[[gnu::always_inline]] inline void Dcs::step() {
    DcsState& s = st;
    if (g_dcs_prof_on) {
        g_dcs_prof[s.pc & 0x3FFF]++;
        g_dcs_dbg = this;
    }
    const uint32_t pc = s.pc & 0x3FFF;
    s.cur_pc = pc;
    const uint32_t op = pm_read(pc);
    s.pc = pc == s.loop_end ? loop_next() : (pc + 1) & 0x3FFF;
    const bool z = (op >> 18) & 1;
    const uint32_t dreg = (op >> 4) & 15;

    switch (op >> 16) {
        case 0x00:
        case 0x01:
        case 0x08:  // no operation
            break;

        case 0x02:
            if (op & 0x8000) {
                s.idle = 1;
            } else if (cond(op & 15)) {
                uint32_t* flags[4] = {&s.flag_out, &s.fl0, &s.fl1, &s.fl2};
                for (int k = 0; k < 4; k++) {
                    if (op & (0x20u << (2 * k))) *flags[k] = 0;
                    if (op & (0x10u << (2 * k))) *flags[k] ^= 1;
                }
            }
            break;

        case 0x03:  // FLAG_IN reads 0: only the "if not FLAG_IN" form branches
            if (!(op & 2)) {
                if (op & 1) pc_push(s.pc);
                s.pc = ((op >> 4) & 0xFFF) | (((op >> 2) & 3) << 12);
            }
            break;

        case 0x04:
            if (op & 0x10) pc_pop();
            if (op & 0x08) loop_pop();
            if (op & 0x04) s.cntr = cnt_pop();
            if (op & 0x02) {
                if (op & 0x01)
                    stat_pop();
                else
                    stat_push();
            }
            break;

        case 0x05:  // saturate MR
            if (s.astat & 0x40) {
                uint64_t top = s.bank.mr & 0xFFFF000000000000ull;
                s.bank.mr = top | ((s.bank.mr >> 39) & 1 ? 0x0000FFFF80000000ull : 0x000000007FFFFFFFull);
            }
            break;

        case 0x06: {  // DIVS
            uint32_t x = alu_x(op >> 8), yop = (op >> 11) & 3;
            uint32_t y = yop == 0 ? s.bank.r[kAY0] : yop == 1 ? s.bank.r[kAY1] : yop == 2 ? s.bank.r[kAF] : 0;
            uint32_t aq = ((x ^ y) >> 15) & 1;
            s.astat = (s.astat & ~0x20u) | (aq << 5);
            uint32_t ay0 = s.bank.r[kAY0];
            s.bank.r[kAF] = uint16_t((y << 1) | (ay0 >> 15));
            s.bank.r[kAY0] = uint16_t((ay0 << 1) | aq);
            break;
        }

        case 0x07: {  // DIVQ
            uint32_t x = alu_x(op >> 8), af = s.bank.r[kAF];
            uint32_t r = ((s.astat & 0x20) ? af + x : af - x) & 0xFFFF;
            uint32_t aq = ((x ^ r) >> 15) & 1;
            s.astat = (s.astat & ~0x20u) | (aq << 5);
            uint32_t ay0 = s.bank.r[kAY0];
            s.bank.r[kAF] = uint16_t((r << 1) | (ay0 >> 15));
            s.bank.r[kAY0] = uint16_t((ay0 << 1) | (aq ^ 1));
            break;
        }

        case 0x09: {  // MODIFY
            int n = (op >> 2) & 7;
            post_modify(n, (n & 4) | (op & 3));
            break;
        }

        case 0x0A:  // RTS / RTI
            if (cond(op & 15)) {
                s.pc = pc_pop() & 0x3FFF;
                if (op & 0x10) stat_pop();
            }
            break;

        case 0x0B:  // JUMP / CALL (I4-I7)
            if ((op & 0x10) ? cond(op & 15) : jump_cond(op & 15)) {
                if (op & 0x10) pc_push(s.pc);
                s.pc = s.i[4 + ((op >> 6) & 3)] & 0x3FFF;
            }
            break;

        case 0x0C: {  // mode control
            static constexpr uint8_t kPairs[7][2] = {{5, 0},  {7, 1},  {9, 2}, {11, 3},
                                                     {13, 4}, {15, 5}, {3, 6}};
            uint32_t m = s.mstat;
            for (const auto& p : kPairs)
                if (op & (1u << p[0])) m = (m & ~(1u << p[1])) | (((op >> (p[0] - 1)) & 1) << p[1]);
            s.mstat = m;
            update_mstat();
            break;
        }

        case 0x0D:  // register move
            wreg((op >> 10) & 3, dreg, uint32_t(rreg((op >> 8) & 3, op & 15)));
            break;

        case 0x0E:
            if (cond(op & 15)) shift_op(op, int8_t(s.bank.r[kSE]));
            break;

        case 0x0F:
            if (((op >> 11) & 15) < 12) shift_op(op, int8_t(op & 0xFF));
            break;

        case 0x10: {
            uint32_t v = uint32_t(rreg0(op & 15));
            shift_op(op, int8_t(s.bank.r[kSE]));
            wreg0(dreg, v);
            break;
        }

        case 0x11:
            if (op & 0x8000) {
                pwrite_dag2(op, uint16_t(rreg0(dreg)));
                shift_op(op, int8_t(s.bank.r[kSE]));
            } else {
                shift_op(op, int8_t(s.bank.r[kSE]));
                wreg0(dreg, pread_dag2(op));
            }
            break;

        case 0x12:
            if (op & 0x8000) {
                dwrite_dag1(op, uint16_t(rreg0(dreg)));
                shift_op(op, int8_t(s.bank.r[kSE]));
            } else {
                shift_op(op, int8_t(s.bank.r[kSE]));
                wreg0(dreg, dread_dag1(op));
            }
            break;

        case 0x13:
            if (op & 0x8000) {
                dwrite_dag2(op, uint16_t(rreg0(dreg)));
                shift_op(op, int8_t(s.bank.r[kSE]));
            } else {
                shift_op(op, int8_t(s.bank.r[kSE]));
                wreg0(dreg, dread_dag2(op));
            }
            break;

        case 0x14 ... 0x17:  // DO UNTIL
            loop_push(op & 0x3FFFF);
            pc_push(s.pc);
            break;

        case 0x18 ... 0x1B:  // JUMP
            if (jump_cond(op & 15)) {
                uint32_t t = (op >> 4) & 0x3FFF;
                s.pc = t;
                idle_jump(pc, t, op & 15);
            }
            break;

        case 0x1C ... 0x1F:  // CALL
            if (cond(op & 15)) {
                pc_push(s.pc);
                s.pc = (op >> 4) & 0x3FFF;
            }
            break;

        case 0x20 ... 0x27:
            if (cond(op & 15)) compute(op, z);
            break;

        case 0x28 ... 0x2F: {
            uint32_t v = uint32_t(rreg0(op & 15));
            compute(op, z);
            wreg0(dreg, v);
            break;
        }

        case 0x30 ... 0x3F: {
            // The register group sits in bits 18-19, as in the other load and
            // store forms (bits 20-21 are always set in this range).
            uint32_t g = (op >> 18) & 3, v = (op >> 4) & 0x3FFF;
            if (g == 0 || g == 3) v = uint32_t(sext14(v));
            wreg(g, op & 15, v);
            break;
        }

        case 0x40 ... 0x4F:
            wreg0(op & 15, (op >> 4) & 0xFFFF);
            break;

        case 0x50 ... 0x57:
            compute(op, z);
            wreg0(dreg, pread_dag2(op));
            break;

        case 0x58 ... 0x5F:
            pwrite_dag2(op, uint16_t(rreg0(dreg)));
            compute(op, z);
            break;

        case 0x60 ... 0x67:  // data-memory read through DAG1
            compute(op, z);
            wreg0(dreg, dread_dag1(op));
            break;
        case 0x68 ... 0x6F:  // data-memory write through DAG1
            dwrite_dag1(op, uint16_t(rreg0(dreg)));
            compute(op, z);
            break;
        case 0x70 ... 0x77:  // data-memory read through DAG2
            compute(op, z);
            wreg0(dreg, dread_dag2(op));
            break;
        case 0x78 ... 0x7F:  // data-memory write through DAG2
            dwrite_dag2(op, uint16_t(rreg0(dreg)));
            compute(op, z);
            break;

        case 0x80 ... 0x8F:  // data-memory read, immediate address
            wreg((op >> 18) & 3, op & 15, dm_read((op >> 4) & 0x3FFF));
            break;

        case 0x90 ... 0x9F:  // data-memory write, immediate address
            dm_write((op >> 4) & 0x3FFF, uint16_t(rreg((op >> 18) & 3, op & 15)));
            break;

        case 0xA0 ... 0xAF:  // immediate data through DAG1
            dwrite_dag1(op, uint16_t(op >> 4));
            break;

        case 0xB0 ... 0xBF:  // immediate data through DAG2
            dwrite_dag2(op, uint16_t(op >> 4));
            break;

        default: {  // 0xC0-0xFF: computation with dual read
            compute(op, false);
            uint16_t xv = dread_dag1(op);
            uint16_t yv = pread_dag2(op >> 4);
            static constexpr uint8_t kX[4] = {kAX0, kAX1, kMX0, kMX1};
            static constexpr uint8_t kY[4] = {kAY0, kAY1, kMY0, kMY1};
            s.bank.r[kX[(op >> 18) & 3]] = xv;
            s.bank.r[kY[(op >> 20) & 3]] = yv;
            break;
        }
    }
}

void Dcs::exec_one() {
    step();
}

// Runs instructions from the counter up to `end`; stops early with the
// counter at `end` after IDLE or a wait-loop skip, and pulls `end` in when
// an instruction schedules the pump or the timer sooner.
void Dcs::run_slice(uint64_t end) {
    DcsState& s = st;
    skip_ = false;
    do {
        step();
        s.cycles++;
        if (s.idle | skip_) {
            s.cycles = end;
            return;
        }
        uint64_t ev = s.next_pump < s.next_timer ? s.next_pump : s.next_timer;
        if (ev < end) end = ev > s.cycles ? ev : s.cycles;
    } while (s.cycles < end);
}
