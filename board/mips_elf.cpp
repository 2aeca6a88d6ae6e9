// The ELF loader of mips_run.
#include "board/mips_elf.h"

#include <cstdio>
#include <cstring>

#include "gamedata/set_err.h"

namespace mips_elf {

namespace {

uint16_t rd16(const std::vector<uint8_t>& f, size_t o) {
    return (uint16_t)(f[o] | f[o + 1] << 8);
}
uint32_t rd32(const std::vector<uint8_t>& f, size_t o) {
    return (uint32_t)f[o] | (uint32_t)f[o + 1] << 8 | (uint32_t)f[o + 2] << 16 | (uint32_t)f[o + 3] << 24;
}

// Chooses the ABI from the ELF header flags: EF_MIPS_ABI2 marks n32; o32 has
// EF_MIPS_ABI_O32 or, from older tools, no EF_MIPS_ABI value at all.
const Abi* pick_abi(uint32_t e_flags, std::string* err) {
    if (e_flags & 0x20) return &kAbiN32;
    uint32_t abi = e_flags & 0xF000;
    if (abi == 0x1000 || abi == 0) return &kAbiO32;
    set_err(err, "only n32 and o32 programs are supported");
    return nullptr;
}

}  // namespace

bool load(const std::vector<uint8_t>& f, uint8_t* ram2, Program* prog, std::string* err) {
    if (f.size() < 52 || std::memcmp(f.data(),
                                     "\x7f"
                                     "ELF",
                                     4) != 0) {
        set_err(err, "not an ELF file");
        return false;
    }
    if (f[4] == 2) {
        set_err(err, "64-bit ELF files are not supported (need a 32-bit n32 program)");
        return false;
    }
    if (f[4] != 1) {
        set_err(err, "unknown ELF class");
        return false;
    }
    if (f[5] != 1) {
        set_err(err, "big-endian ELF files are not supported (need little-endian)");
        return false;
    }
    if (rd16(f, 18) != 8) {
        set_err(err, "not a MIPS program");
        return false;
    }
    if (rd16(f, 16) != 2) {
        set_err(err, "not a static executable");
        return false;
    }
    prog->abi = pick_abi(rd32(f, 36), err);
    if (!prog->abi) return false;
    prog->entry = rd32(f, 24);
    uint32_t phoff = rd32(f, 28);
    uint16_t phentsize = rd16(f, 42), phnum = rd16(f, 44);
    if (phentsize < 32 || (uint64_t)phoff + (uint64_t)phentsize * phnum > f.size()) {
        set_err(err, "program headers lie outside the file");
        return false;
    }
    // Every segment is checked before any is copied: a refused file leaves
    // RAM2 as it was.
    struct Segment {
        uint32_t offset, vaddr, filesz, memsz;
    };
    std::vector<Segment> segs;
    bool entry_loaded = false;
    for (int i = 0; i < phnum; ++i) {
        size_t h = phoff + (size_t)i * phentsize;
        if (rd32(f, h) != 1) continue;  // PT_LOAD only
        Segment s{rd32(f, h + 4), rd32(f, h + 8), rd32(f, h + 16), rd32(f, h + 20)};
        // Only the bytes the segment takes from the file must lie in it: a
        // segment of zeroed data alone (.bss) may point past the end.
        if (s.filesz > s.memsz || (s.filesz != 0 && (uint64_t)s.offset + s.filesz > f.size())) {
            set_err(err, "a segment lies outside the file");
            return false;
        }
        uint32_t base = prog->abi->user_base;
        if (s.vaddr < base || (uint64_t)s.vaddr + s.memsz > (uint64_t)base + kUserSize) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "segment %08x..%08x does not fit in RAM2 (%08x..%08x)", s.vaddr,
                          (uint32_t)(s.vaddr + s.memsz), base, base + kUserSize);
            set_err(err, buf);
            return false;
        }
        if (prog->entry - s.vaddr < s.filesz) entry_loaded = true;
        segs.push_back(s);
    }
    if (!entry_loaded) {
        set_err(err, "the entry point lies in no loaded segment");
        return false;
    }
    for (const Segment& s : segs) {
        uint8_t* to = ram2 + (s.vaddr - prog->abi->user_base);
        if (s.filesz != 0) std::memcpy(to, f.data() + s.offset, s.filesz);
        std::memset(to + s.filesz, 0, s.memsz - s.filesz);
    }
    return true;
}

}  // namespace mips_elf
