// Register access by move/load/store codes, the DAGs with circular and
// bit-reversed addressing, and MSTAT changes.
#include "sound/dcs.h"

#include <utility>

namespace {

// Group 0 code -> bank slot; 16, 17, 18 are MR0, MR1, MR2.
constexpr int8_t kG0[16] = {kAX0, kAX1, kMX0, kMX1, kAY0, kAY1, kMY0, kMY1,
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
const Rev14 kRev14;

int32_t sext14(uint32_t v) { return int32_t(v << 18) >> 18; }

}  // namespace

int32_t Dcs::rreg0(uint32_t code) const {
  int k = kG0[code & 15];
  uint16_t v = k < 16 ? st.bank.r[k] : uint16_t(st.bank.mr >> (16 * (k - 16)));
  return int16_t(v);
}

void Dcs::wreg0(uint32_t code, uint32_t value) {
  int k = kG0[code & 15];
  uint64_t& mr = st.bank.mr;
  switch (k) {
    case kSE:
      st.bank.r[kSE] = uint16_t(int16_t(int8_t(value)));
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
      st.bank.r[k] = uint16_t(value);
  }
}

int32_t Dcs::rreg3(uint32_t code) {
  switch (code & 15) {
    case 0: return int32_t(st.astat);
    case 1: return int32_t(st.mstat);
    case 2: return int32_t(st.sstat);
    case 3: return int32_t(st.imask);
    case 4: return int32_t(st.icntl);
    case 5: return int32_t(st.cntr);
    case 6: return int16_t(st.bank.r[kSB]);
    case 7: return int32_t(st.px);
    case 15: return int32_t(pc_pop());
    default: return 0;
  }
}

void Dcs::wreg3(uint32_t code, uint32_t v) {
  switch (code & 15) {
    case 0: st.astat = v & 0xFF; break;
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
    case 6: st.bank.r[kSB] = uint16_t(int16_t(int32_t(v << 27) >> 27)); break;
    case 7: st.px = v & 0xFF; break;
    case 11: sport_tx(v); break;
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
    case 13: st.cntr = v & 0x3FFF; break;
    case 15: pc_push(v & 0x3FFF); break;
    default: break;  // SSTAT, RX0, TX0, RX1, code 14
  }
}

int32_t Dcs::rreg(uint32_t group, uint32_t code) {
  code &= 15;
  switch (group & 3) {
    case 0: return rreg0(code);
    case 3: return rreg3(code);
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
    case 0: wreg0(code, v); break;
    case 3: wreg3(code, v); break;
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
  uint32_t l = st.l[n];
  uint32_t mask;
  if (l <= 1) {
    mask = 0x3FFF;
  } else if (l > 0x2000) {
    mask = 0;
  } else {
    uint32_t p = 1;
    while (p < l) p <<= 1;
    mask = 0x3FFF & ~(p - 1);
  }
  st.cmask[n] = mask;
  st.cbase[n] = st.i[n] & mask;
}

void Dcs::set_i(int n, uint32_t v) {
  st.i[n] = v & 0x3FFF;
  st.cbase[n] = st.i[n] & st.cmask[n];
}

void Dcs::post_modify(int n, int mreg) {
  uint32_t v = uint32_t(int32_t(st.i[n]) + st.m[mreg]) & 0x3FFF;
  uint32_t base = st.cbase[n], l = st.l[n];
  if (v < base)
    v += l;
  else if (v >= base + l)
    v -= l;
  st.i[n] = v;
}

uint16_t Dcs::dread_dag1(uint32_t instr) {
  int n = (instr >> 2) & 3;
  uint32_t a = st.i[n] & 0x3FFF;
  if (st.mstat & 2) a = kRev14.t[a];
  uint16_t v = dm_read(a);
  post_modify(n, instr & 3);
  return v;
}

uint16_t Dcs::dread_dag2(uint32_t instr) {
  int n = 4 + ((instr >> 2) & 3);
  uint16_t v = dm_read(st.i[n] & 0x3FFF);
  post_modify(n, 4 + (instr & 3));
  return v;
}

void Dcs::dwrite_dag1(uint32_t instr, uint16_t v) {
  int n = (instr >> 2) & 3;
  uint32_t a = st.i[n] & 0x3FFF;
  if (st.mstat & 2) a = kRev14.t[a];
  dm_write(a, v);
  post_modify(n, instr & 3);
}

void Dcs::dwrite_dag2(uint32_t instr, uint16_t v) {
  int n = 4 + ((instr >> 2) & 3);
  dm_write(st.i[n] & 0x3FFF, v);
  post_modify(n, 4 + (instr & 3));
}

uint16_t Dcs::pread_dag2(uint32_t instr) {
  int n = 4 + ((instr >> 2) & 3);
  uint32_t w = pm_read(st.i[n] & 0x3FFF);
  post_modify(n, 4 + (instr & 3));
  st.px = w & 0xFF;
  return uint16_t(w >> 8);
}

void Dcs::pwrite_dag2(uint32_t instr, uint16_t v) {
  int n = 4 + ((instr >> 2) & 3);
  pm_write(st.i[n] & 0x3FFF, (uint32_t(v) << 8) | (st.px & 0xFF));
  post_modify(n, 4 + (instr & 3));
}

void Dcs::update_mstat() {
  uint32_t changed = st.mstat ^ st.mstat_applied;
  st.mstat_applied = st.mstat;
  st.astat_clear = 0xFFFFFFF0u | (st.mstat & 4);
  if (changed & 1) std::swap(st.bank, st.alt);
  if (changed & 0x20) timer_enable_changed(st.mstat & 0x20);
}
