// The MIPS disassembler: any 32-bit word at any address gives one line of
// text, never longer than 95 characters and without a line break.
#include <cstdint>
#include <cstring>
#include <string>

#include "board/disasm.h"
#include "fuzz/fuzz_util.h"

// Input: little-endian words, the first the pc, every following one an
// instruction at pc, pc + 4, ...
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint32_t pc;
    std::memcpy(&pc, data, 4);
    for (size_t at = 4; at + 4 <= size && at <= 4 * 64; at += 4, pc += 4) {
        uint32_t word;
        std::memcpy(&word, data + at, 4);
        std::string text = mips::disasm(pc, word);
        FUZZ_CHECK(!text.empty() && text.size() <= 95);
        FUZZ_CHECK(text.find('\n') == std::string::npos && text.find('\0') == std::string::npos);
    }
    return 0;
}
