// In-memory snapshots of the whole board, taken and restored at frame
// boundaries (online play's rollback, up to once per frame). A capture
// reuses the snapshot's storage and copies the disk overlay only when it
// changed since the snapshot's copy was made.
#include <algorithm>
#include <cstring>

#include "board/cpu_mem.h"
#include "board/machine.h"

namespace {

// Copies src into dst, reusing dst's storage once it has the size.
void copy_bytes(std::vector<uint8_t>& dst, const std::vector<uint8_t>& src) {
    if (dst.size() != src.size()) dst.resize(src.size());
    if (!src.empty()) std::memcpy(dst.data(), src.data(), src.size());
}

}  // namespace

void Machine::snapshot(Snapshot& out) const {
    out.cpu = cpu;
    out.cpu.rec_depth = 0;
    out.cpu.rec_eret = 0;
    copy_bytes(out.ram1, ram1);
    copy_bytes(out.ram2, ram2);
    ide.save(out.ide);
    if (out.dcs.size() != kDcsStateSize) out.dcs.resize(kDcsStateSize);
    std::memcpy(out.dcs.data(), &dcs.st, kDcsStateSize);
    // Generations are stamps that are never handed out twice, so an equal
    // one means the copy already holds this overlay.
    if (out.overlay_generation != disk.generation) {
        out.overlay = disk.overlay;
        out.overlay_generation = disk.generation;
    }
    out.latch80 = latch80;
    out.latch88 = latch88;
    out.latch90 = latch90;
    out.latch98 = latch98;
    out.latchb0 = latchb0;
    out.scanline = scanline;
    out.frame = frame;
}

void Machine::restore(const Snapshot& s) {
    // A snapshot that was never filled (or comes from a board of another
    // shape) has nothing to put back.
    if (s.ram1.size() != ram1.size() || s.ram2.size() != ram2.size() || s.dcs.size() != kDcsStateSize ||
        !Ide::validate(s.ide))
        return;
    cpu = s.cpu;
    std::memcpy(ram1.data(), s.ram1.data(), ram1.size());
    std::memcpy(ram2.data(), s.ram2.data(), ram2.size());
    ide.load(s.ide);
    std::memcpy(&dcs.st, s.dcs.data(), kDcsStateSize);
    dcs.forget_idle_candidate();
    if (s.overlay_generation != disk.generation) {
        disk.overlay = s.overlay;
        disk.generation = s.overlay_generation;
        disk.last_stamp = std::max(disk.last_stamp, s.overlay_generation);
        disk.dirty = true;
    }
    resume({s.latch80, s.latch88, s.latch90, s.latch98, s.latchb0}, s.scanline, s.frame);
}

void Machine::resume(const uint32_t (&latches)[5], int32_t at_scanline, uint64_t at_frame) {
    latch80 = latches[0];
    latch88 = latches[1];
    latch90 = latches[2];
    latch98 = latches[3];
    latchb0 = latches[4];
    scanline = at_scanline;
    frame = at_frame;
    // The memory changed under the page map and the decoded code.
    zv_tlb_rebuild(cpu);
    ++g_code_gen;
    zv_code_flush();
}
