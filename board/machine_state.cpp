// In-memory snapshots of the whole board, taken and restored at frame
// boundaries (online play's rollback, up to once per frame). A capture
// reuses the snapshot's storage, copies only RAM pages that were ever
// non-zero (the rest of the copy stays untouched zero) and, of those, only
// the ones the board wrote since it last filled that snapshot; a restore
// puts back only the pages written since the snapshot was taken. The disk
// overlay is copied only when it changed since the snapshot's copy was made.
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

// Copies into dst the pages of src that changed after epoch `since`
// (`changed` and `held` from entry `first` on). Pages not held yet are
// skipped while src has zeros there.
void copy_pages(Snapshot::Bytes& dst, std::vector<bool>& held, const uint64_t* changed, uint64_t since,
                size_t first, const std::vector<uint8_t>& src) {
    for (size_t page = 0, n = pages_of(src.size()); page < n; ++page) {
        if (changed[first + page] <= since) continue;
        const size_t at = page * kPage, len = std::min(kPage, src.size() - at);
        if (!held[first + page]) {
            if (all_zero(src.data() + at, len)) continue;
            held[first + page] = true;
        }
        std::memcpy(dst.data() + at, src.data() + at, len);
    }
}

// Puts back the pages that changed after epoch `since`; they change again
// at epoch `now`.
void restore_pages(std::vector<uint8_t>& dst, const std::vector<bool>& held, uint64_t* changed,
                   uint64_t since, uint64_t now, size_t first, const Snapshot::Bytes& src) {
    for (size_t page = 0, n = pages_of(dst.size()); page < n; ++page) {
        if (changed[first + page] <= since) continue;
        changed[first + page] = now;
        const size_t at = page * kPage, len = std::min(kPage, dst.size() - at);
        if (held[first + page])
            std::memcpy(dst.data() + at, src.data() + at, len);
        else
            std::memset(dst.data() + at, 0, len);
    }
}

// Marks of one RAM's pages into their epochs (page k of the RAM: mark k,
// epoch entry first + k).
void take_marks(uint8_t* marks, size_t pages, uint64_t* changed, uint64_t now) {
    size_t k = 0;
    for (; k + 8 <= pages; k += 8) {
        uint64_t any;
        std::memcpy(&any, marks + k, 8);
        if (!any) continue;
        for (size_t j = k; j < k + 8; ++j)
            if (marks[j]) {
                marks[j] = 0;
                changed[j] = now;
            }
    }
    for (; k < pages; ++k)
        if (marks[k]) {
            marks[k] = 0;
            changed[k] = now;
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

uint64_t Machine::next_board_id() {
    static uint64_t next = 1;  // boards are made on the main thread only
    return next++;
}

void Machine::ram_written_outside() {
    page_epoch_.clear();
}

// Opens a new epoch and gives it to every page the board stored into since
// the last one (every page, the first time or after an outside write).
uint64_t Machine::take_dirty_pages() const {
    const size_t pages1 = pages_of(ram1.size()), pages2 = pages_of(ram2.size());
    ++epoch_;
    if (page_epoch_.size() != pages1 + pages2) page_epoch_.assign(pages1 + pages2, epoch_);
    take_marks(g_ram_dirty, std::min<size_t>(pages1, kDirtyRam2), page_epoch_.data(), epoch_);
    take_marks(g_ram_dirty + kDirtyRam2, std::min<size_t>(pages2, kDirtyRam2), page_epoch_.data() + pages1,
               epoch_);
    return epoch_;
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
        out.board = 0;
    }
    // Only the pages written since this snapshot was last filled by this
    // board: the others hold what the copy holds.
    const uint64_t now = take_dirty_pages();
    const uint64_t since = out.board == board_id_ ? out.epoch : 0;
    copy_pages(out.ram1, out.held, page_epoch_.data(), since, 0, ram1);
    copy_pages(out.ram2, out.held, page_epoch_.data(), since, pages1, ram2);
    out.board = board_id_;
    out.epoch = now;
    ide.save(out.ide);
    if (out.dcs.size() != kDcsStateSize) out.dcs.resize(kDcsStateSize);
    std::memcpy(out.dcs.data(), &dcs.state, kDcsStateSize);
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
    // Pages not written since the snapshot was taken (in this board's
    // epochs) already hold its contents.
    const uint64_t now = take_dirty_pages();
    if (s.held.size() == page_epoch_.size()) {
        const uint64_t since = s.board == board_id_ ? s.epoch : 0;
        restore_pages(ram1, s.held, page_epoch_.data(), since, now, 0, s.ram1);
        restore_pages(ram2, s.held, page_epoch_.data(), since, now, pages_of(ram1.size()), s.ram2);
    } else {
        std::memcpy(ram1.data(), s.ram1.data(), ram1.size());
        std::memcpy(ram2.data(), s.ram2.data(), ram2.size());
        std::fill(page_epoch_.begin(), page_epoch_.end(), now);
    }
    ide.load(s.ide);
    std::memcpy(&dcs.state, s.dcs.data(), kDcsStateSize);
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
