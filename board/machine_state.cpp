// In-memory snapshots of the whole board, taken and restored at frame
// boundaries (online play's rollback, up to once per frame). A capture
// reuses the snapshot's storage, copies only RAM pages that were ever
// non-zero (the rest of the copy stays untouched zero), and copies the disk
// overlay only when it changed since the snapshot's copy was made.
#include <algorithm>
#include <cstring>

#include "board/content_hash.h"
#include "board/cpu_mem.h"
#include "board/machine.h"

namespace {

using Snapshot = Machine::Snapshot;
constexpr size_t kPage = Snapshot::kPageBytes;

size_t pages_of(size_t bytes) {
    return (bytes + kPage - 1) / kPage;
}

bool all_zero(const uint8_t* p, size_t n) {
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        any |= w;
    }
    for (; i < n; ++i) any |= p[i];
    return any == 0;
}

// Copies src into dst page by page from `held` entry `first` on. Pages
// not held yet are skipped while src has zeros there.
void copy_pages(Snapshot::Bytes& dst, std::vector<bool>& held, size_t first,
                const std::vector<uint8_t>& src) {
    for (size_t page = 0, n = pages_of(src.size()); page < n; ++page) {
        const size_t at = page * kPage, len = std::min(kPage, src.size() - at);
        if (!held[first + page]) {
            if (all_zero(src.data() + at, len)) continue;
            held[first + page] = true;
        }
        std::memcpy(dst.data() + at, src.data() + at, len);
    }
}

void restore_pages(std::vector<uint8_t>& dst, const std::vector<bool>& held, size_t first,
                   const Snapshot::Bytes& src) {
    for (size_t page = 0, n = pages_of(dst.size()); page < n; ++page) {
        const size_t at = page * kPage, len = std::min(kPage, dst.size() - at);
        if (held[first + page])
            std::memcpy(dst.data() + at, src.data() + at, len);
        else
            std::memset(dst.data() + at, 0, len);
    }
}

// k FNV mixes of the value 0.
uint64_t mix_zeros(uint64_t h, uint64_t k) {
    uint64_t f = kFnvPrime, m = 1;
    for (; k; k >>= 1, f *= f)
        if (k & 1) m *= f;
    return h * m;
}

uint64_t mix_pages(uint64_t h, const std::vector<bool>& held, size_t first, const Snapshot::Bytes& bytes) {
    for (size_t page = 0, n = pages_of(bytes.size()); page < n; ++page) {
        const size_t at = page * kPage, len = std::min(kPage, bytes.size() - at);
        // A page is a whole number of words except at the very end, so
        // page by page gives the words and the last bytes of the whole.
        if (held[first + page])
            h = fnv_mix_range(h, {bytes.data() + at, len});
        else
            h = mix_zeros(h, len / 8 + len % 8);
    }
    return h;
}

}  // namespace

uint64_t Machine::Snapshot::mix_ram(uint64_t h) const {
    if (held.size() != pages_of(ram1.size()) + pages_of(ram2.size())) {
        // Not made by a capture (filled by hand): every byte is there.
        return fnv_mix_range(fnv_mix_range(h, ram1), ram2);
    }
    h = mix_pages(h, held, 0, ram1);
    return mix_pages(h, held, pages_of(ram1.size()), ram2);
}

void Machine::snapshot(Snapshot& out) const {
    out.cpu = cpu;
    out.cpu.rec_depth = 0;
    out.cpu.rec_eret = 0;
    const size_t pages1 = pages_of(ram1.size());
    if (out.ram1.size() != ram1.size() || out.ram2.size() != ram2.size() ||
        out.held.size() != pages1 + pages_of(ram2.size())) {
        // Fresh storage: zero, and untouched until a page is copied.
        out.ram1 = Snapshot::Bytes(ram1.size());
        out.ram2 = Snapshot::Bytes(ram2.size());
        out.held.assign(pages1 + pages_of(ram2.size()), false);
    }
    copy_pages(out.ram1, out.held, 0, ram1);
    copy_pages(out.ram2, out.held, pages1, ram2);
    ide.save(out.ide);
    if (out.dcs.size() != kDcsStateSize) out.dcs.resize(kDcsStateSize);
    std::memcpy(out.dcs.data(), &dcs.st, kDcsStateSize);
    // Generations are stamps that are never handed out twice, so an equal
    // one means the copy already holds this overlay.
    if (out.overlay_generation != disk.generation) {
        out.overlay = disk.overlay;
        out.overlay_generation = disk.generation;
    }
    static_cast<BoardState&>(out) = *this;
}

void Machine::restore(const Snapshot& s) {
    // A snapshot that was never filled (or comes from a board of another
    // shape) has nothing to put back.
    if (s.ram1.size() != ram1.size() || s.ram2.size() != ram2.size() || s.dcs.size() != kDcsStateSize ||
        !Ide::validate(s.ide))
        return;
    cpu = s.cpu;
    if (s.held.size() == pages_of(ram1.size()) + pages_of(ram2.size())) {
        restore_pages(ram1, s.held, 0, s.ram1);
        restore_pages(ram2, s.held, pages_of(ram1.size()), s.ram2);
    } else {
        std::memcpy(ram1.data(), s.ram1.data(), ram1.size());
        std::memcpy(ram2.data(), s.ram2.data(), ram2.size());
    }
    ide.load(s.ide);
    std::memcpy(&dcs.st, s.dcs.data(), kDcsStateSize);
    dcs.forget_idle_candidate();
    if (s.overlay_generation != disk.generation) {
        disk.overlay = s.overlay;
        disk.generation = s.overlay_generation;
        disk.last_stamp = std::max(disk.last_stamp, s.overlay_generation);
        disk.dirty = true;
    }
    resume(s);
}

void Machine::resume(const BoardState& board) {
    static_cast<BoardState&>(*this) = board;
    // The memory changed under the page map and the decoded code.
    zv_tlb_rebuild(cpu);
    ++g_code_gen;
    zv_code_flush();
}
