// Without a floating-point unit every COP1 word and FPU load/store is a
// reserved instruction; only the condition bit is read for BC1 branches.
#include "board/cpu_fpu.h"

#include <cstring>

bool zv_fpu_cop1(ZvCpu&, uint32_t) {
    return false;
}

bool zv_fpu_cond(const ZvCpu& cpu) {
    return (cpu.fcsr >> 23) & 1;
}

bool zv_fpu_lwc1(ZvCpu&, int, uint32_t) {
    return false;
}
bool zv_fpu_swc1(ZvCpu&, int, uint32_t) {
    return false;
}
bool zv_fpu_ldc1(ZvCpu&, int, uint32_t) {
    return false;
}
bool zv_fpu_sdc1(ZvCpu&, int, uint32_t) {
    return false;
}

void set_fw(ZvCpu& cpu, int reg, uint32_t bits) {
    reg &= 31;
    if (cpu.cp0[kCp0Status] & kStatusFR) {
        cpu.fpr[reg] = (cpu.fpr[reg] & 0xFFFFFFFF00000000ull) | bits;
    } else if (reg & 1) {
        cpu.fpr[reg - 1] = (cpu.fpr[reg - 1] & 0xFFFFFFFFull) | ((uint64_t)bits << 32);
    } else {
        cpu.fpr[reg] = (cpu.fpr[reg] & 0xFFFFFFFF00000000ull) | bits;
    }
}

void set_fs(ZvCpu& cpu, int reg, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    set_fw(cpu, reg, bits);
}
