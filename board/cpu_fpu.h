// The CPU's coprocessor 1: the interpreter hands every COP1 word and every
// FPU load/store to these functions. All FPU state is in ZvCpu (fpr, fcsr).
#pragma once

#include <cstdint>

#include "board/cpu.h"

// Executes a COP1 word (primary opcode 17) other than the BC1 branches,
// which the loop runs itself on zv_fpu_cond. Returns false when the word
// must raise the reserved-instruction exception.
bool zv_fpu_cop1(ZvCpu& cpu, uint32_t word);

// The condition bit C (fcsr bit 23) that BC1T/BC1F test.
bool zv_fpu_cond(const ZvCpu& cpu);

// LWC1, SWC1, LDC1, SDC1 with the effective address already formed.
// Return false when the instruction must raise the reserved-instruction
// exception.
bool zv_fpu_lwc1(ZvCpu& cpu, int ft, uint32_t va);
bool zv_fpu_swc1(ZvCpu& cpu, int ft, uint32_t va);
bool zv_fpu_ldc1(ZvCpu& cpu, int ft, uint32_t va);
bool zv_fpu_sdc1(ZvCpu& cpu, int ft, uint32_t va);

// 32-bit register writes under the Status.FR view rules.
void set_fw(ZvCpu& cpu, int reg, uint32_t bits);
void set_fs(ZvCpu& cpu, int reg, float value);
