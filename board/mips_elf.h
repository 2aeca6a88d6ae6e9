// The ELF loader of mips_run: checks a static little-endian MIPS program
// (n32 or o32) and copies its loadable segments into RAM2, onto which the
// program's user addresses are mapped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/cpu_mem.h"

namespace mips_elf {

// Where programs live: virtual user_base.. (per ABI) mapped onto all of RAM2
// by one TLB entry pair of 4 MB pages.
constexpr uint32_t kUserSize = kRam2Size;

// What differs between the Linux ABIs a program may be built for.
struct Abi {
    const char* name;
    uint32_t sys_write, sys_exit, sys_exit_group;
    bool fr;  // Status.FR: 64-bit FPU registers
    uint32_t user_base;
};
inline constexpr Abi kAbiN32 = {"n32", 6001, 6058, 6205, true, 0x10000000};
// o32 text starts at 0x00400000: the mapping begins at 0 to keep 8 MB alignment.
inline constexpr Abi kAbiO32 = {"o32", 4004, 4001, 4246, false, 0x00000000};

struct Program {
    uint32_t entry = 0;
    const Abi* abi = nullptr;
};

// Checks the ELF file and copies its loadable segments into the kUserSize
// bytes at `ram2`. False with a message for a file that is not a program
// mips_run can run; RAM2 is then left as it was.
bool load(const std::vector<uint8_t>& file, uint8_t* ram2, Program* prog, std::string* err);

}  // namespace mips_elf
