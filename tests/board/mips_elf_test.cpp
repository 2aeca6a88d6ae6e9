// The ELF loader of mips_run on small hand-made n32 programs: a program is
// copied whole, and a refused one leaves RAM2 exactly as it was, however
// far its checks got.
#include "board/mips_elf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Builds small ELF images in memory and checks what the loader does to a RAM buffer. Each Seg
// becomes one program header in elf(), whose result goes to mips_elf::load. The buffer is filled
// with 0x11 beforehand, a value that neither the file data (0xA5) nor zeroing produces, so
// untouched, copied and cleared bytes can be told apart.
struct Seg {
    uint32_t offset, vaddr, filesz, memsz;
};

// Little-endian, in place: the vector must already reach past at + 3.
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}
void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}

// An n32 executable with the given PT_LOAD headers; 256 bytes of 0xA5 follow
// the headers for the segments to take.
std::vector<uint8_t> elf(uint32_t entry, const std::vector<Seg>& segs) {
    // The file header takes 52 bytes and each program header 32, so data starts at 84 with one
    // segment and at 116 with two. Offset 116 therefore lies in the data in both cases.
    const size_t phoff = 52, data_at = phoff + 32 * segs.size();
    std::vector<uint8_t> f(data_at + 256, 0xA5);
    // Header fields not set below, such as the physical address and the flags, stay zero.
    std::fill(f.begin(), f.begin() + data_at, 0);
    f[0] = 0x7f, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = 1, f[5] = 1, f[6] = 1;
    put16(f, 16, 2);  // ET_EXEC
    put16(f, 18, 8);  // EM_MIPS
    put32(f, 20, 1);
    put32(f, 24, entry);
    put32(f, 28, uint32_t(phoff));
    put32(f, 36, 0x20);  // EF_MIPS_ABI2: n32
    put16(f, 40, 52);
    put16(f, 42, 32);
    put16(f, 44, uint16_t(segs.size()));
    for (size_t i = 0; i < segs.size(); ++i) {
        size_t h = phoff + 32 * i;
        put32(f, h, 1);  // PT_LOAD
        put32(f, h + 4, segs[i].offset);
        put32(f, h + 8, segs[i].vaddr);
        put32(f, h + 16, segs[i].filesz);
        put32(f, h + 20, segs[i].memsz);
    }
    return f;
}

// This address corresponds to ram[0], so kBase + 0x100 lands at ram[0x100].
constexpr uint32_t kBase = mips_elf::kAbiN32.user_base;

TEST(MipsElf, LoadsSegmentsAndZeroesTheirTails) {
    std::vector<uint8_t> ram(mips_elf::kUserSize, 0x11);
    // 16 bytes come from the file and 32 are taken in memory, so 0x100 to 0x10f are copied and
    // 0x110 to 0x11f cleared.
    auto f = elf(kBase + 0x100, {{116, kBase + 0x100, 16, 32}});
    mips_elf::Program prog;
    std::string err;
    ASSERT_TRUE(mips_elf::load(f, ram.data(), &prog, &err)) << err;
    EXPECT_EQ(prog.abi, &mips_elf::kAbiN32);
    EXPECT_EQ(prog.entry, kBase + 0x100);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ram[0x100 + i], 0xA5);
    for (int i = 16; i < 32; ++i) EXPECT_EQ(ram[0x100 + i], 0);
    // The bytes just before and just after the segment must keep their fill.
    EXPECT_EQ(ram[0xFF], 0x11);
    EXPECT_EQ(ram[0x120], 0x11);
}

TEST(MipsElf, RefusedProgramLeavesRamAlone) {
    // It comes first in each case, so a loader that copied while still checking would already have
    // changed RAM when it met the bad part.
    const Seg good{116, kBase + 0x100, 16, 32};
    struct Case {
        const char* what;
        uint32_t entry;
        std::vector<Seg> segs;
    } cases[] = {
        {"second segment outside the file", kBase + 0x100, {good, {100000, kBase + 0x400, 16, 16}}},
        {"second segment beyond RAM2", kBase + 0x100, {good, {116, kBase + mips_elf::kUserSize - 8, 16, 16}}},
        {"entry in no segment", kBase + 0x800, {good}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> ram(mips_elf::kUserSize, 0x11);
        mips_elf::Program prog;
        std::string err;
        EXPECT_FALSE(mips_elf::load(elf(c.entry, c.segs), ram.data(), &prog, &err)) << c.what;
        EXPECT_FALSE(err.empty()) << c.what;
        // The error pointer is optional, and refusal must work without it.
        EXPECT_FALSE(mips_elf::load(elf(c.entry, c.segs), ram.data(), &prog, nullptr)) << "no message wanted";
        EXPECT_FALSE(mips_elf::load({1, 2, 3}, ram.data(), &prog, nullptr)) << "not an ELF file";
        // Counted after all three refused loads, so a write by any of them shows.
        size_t changed = 0;
        for (uint8_t b : ram) changed += b != 0x11;
        EXPECT_EQ(changed, 0u) << c.what;
    }
}

}  // namespace
