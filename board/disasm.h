// One MIPS III instruction word (integer, CP0, FPU) as one line of
// GNU-like assembler text with ABI register names. Pure; no board state.
#pragma once

#include <cstdint>
#include <string>

namespace mips {

extern const char* const kRegNames[32];

// Text of `word` fetched at `pc` (used for branch and jump targets only);
// no trailing newline, at most 95 characters. Unknown encodings give
// ".word 0x%08x".
std::string disasm(uint32_t pc, uint32_t word);

}  // namespace mips
