// ELF files as mips_run loads them (mips_elf::load into a RAM2-sized
// buffer): any file is accepted as a program whose entry lies in a
// segment copied from the file, or refused with a message; nothing is
// written outside the buffer (ASan watches its ends).
#include <cstdint>
#include <string>
#include <vector>

#include "board/mips_elf.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> ram2(mips_elf::kUserSize);
    const std::vector<uint8_t> file(data, data + size);
    mips_elf::Program prog;
    std::string err;
    if (!mips_elf::load(file, ram2.data(), &prog, &err)) {
        FUZZ_CHECK(!err.empty());
        return 0;
    }
    FUZZ_CHECK(prog.abi == &mips_elf::kAbiN32 || prog.abi == &mips_elf::kAbiO32);
    FUZZ_CHECK(prog.entry - prog.abi->user_base < mips_elf::kUserSize);
    return 0;
}
