// Guest code: random words run on the interpreter and on the plain
// reference loop, on the test cartridge's board as it stands at a frame
// boundary, until the next vertical blank. The input gives the words, the
// registers, the mode (kernel or user), the interrupts requested and
// enabled, a few TLB entries and the cycles left in the slice; both runs
// must leave the same CPU record, the same RAM and the same sound board.
#include <cstring>

#include "board/content_hash.h"
#include "board/cpu_mem.h"
#include "fuzz/fuzz_board.h"
#include "tests/board/ref/cpu_loop_ref.h"

namespace {

constexpr uint32_t kCode = 0x8007E000;  // where the words go (kseg0, RAM1)
constexpr size_t kMaxWords = 1024;

// The input, read front to back; missing bytes read as zero.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(take()) << (8 * i);
        return v;
    }
    uint8_t take() {
        if (!n) return 0;
        --n;
        return *p++;
    }
};

fuzz::CartBoard& board() {
    static fuzz::CartBoard b(3);
    return b;
}

struct Outcome {
    ZvCpu cpu;
    uint64_t ram;  // both RAMs and the sound board, hashed
};

uint64_t fnv(const void* data, size_t n, uint64_t h) {
    return fnv1a64({static_cast<const uint8_t*>(data), n}, h);
}

Outcome run(const uint8_t* data, size_t size, bool reference) {
    fuzz::CartBoard& b = board();
    Machine& m = b.m;
    m.restore(b.base);
    Reader in{data, size};
    ZvCpu& cpu = m.cpu;
    const uint8_t mode = in.take();
    // Status: kernel or user mode (KSU), EXL and ERL as given, IE with
    // every line enabled or none; Cause: the software interrupts requested.
    cpu.cp0[kCp0Status] = (mode & 1 ? 0x10 : 0) | (mode & 2 ? 0xFF01 : 0) | (mode >> 2 & 6);
    cpu.cp0[kCp0Cause] = uint64_t(mode >> 5 & 3) << 8;
    cpu.cycles_left = 1 + (in.u32() & 0xFFFF);
    for (int i = 0; i < 4; ++i) {
        TlbEntry& e = cpu.tlb[in.take() % kTlbEntries];
        e.entry_hi = in.u32();
        e.entry_lo0 = in.u32();
        e.entry_lo1 = in.u32();
        e.page_mask = in.u32() & 0x1FFE000;
    }
    cpu.cp0[kCp0EntryHi] = in.take();  // the ASID
    for (int r = 1; r < 32; ++r) {
        const uint8_t how = in.take();
        // A word of the input, or an address of the code, RAM1's start or
        // page 0, sign-extended as the CPU keeps them.
        const uint32_t v = how < 0x80   ? in.u32()
                           : how < 0xC0 ? kCode + (how & 0x3F) * 4
                           : how < 0xE0 ? 0x80000000 + (how & 0x1F)
                                        : how & 0x1F;
        cpu.gpr[r] = uint64_t(int64_t(int32_t(v)));
    }
    size_t words = 0;
    while (in.n >= 4 && words < kMaxWords) {
        const uint32_t w = in.u32();
        std::memcpy(&m.ram1[(kCode & 0x7FFFF) + 4 * words++], &w, 4);
    }
    m.ram_written_outside();
    cpu.pc = kCode;
    cpu.in_delay_slot = 0;
    zv_tlb_rebuild(cpu);
    // A few scanlines before the vertical blank, which ends the run.
    m.scanline = 236;
    b.host.stop = m.frame + 1;
    run_until_quit(cpu, reference);
    Outcome o{cpu, 0};
    o.ram = fnv(m.ram1.data(), m.ram1.size(), kFnvOffset);
    o.ram = fnv(m.ram2.data(), m.ram2.size(), o.ram);
    o.ram = fnv(&m.dcs.state, kDcsStateSize, o.ram);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Outcome dec = run(data, size, false);
    const Outcome ref = run(data, size, true);
    FUZZ_CHECK(std::memcmp(&dec.cpu, &ref.cpu, sizeof(ZvCpu)) == 0);
    FUZZ_CHECK(dec.ram == ref.ram);
    return 0;
}
