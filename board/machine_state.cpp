// In-memory snapshots of the whole board, taken and restored at frame
// boundaries (online play's rollback). State files come with the state-file
// code; until then a pending state file never loads.
#include <cstring>

#include "board/cpu_mem.h"
#include "board/machine.h"

void Machine::snapshot(Snapshot& out) const {
    out.cpu = cpu;
    out.cpu.rec_depth = 0;
    out.cpu.rec_eret = 0;
    out.ram1 = ram1;
    out.ram2 = ram2;
    ide.save(out.ide);
    out.dcs.resize(kDcsStateSize);
    std::memcpy(out.dcs.data(), &dcs.st, kDcsStateSize);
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
    cpu = s.cpu;
    if (s.ram1.size() == ram1.size()) std::memcpy(ram1.data(), s.ram1.data(), ram1.size());
    if (s.ram2.size() == ram2.size()) std::memcpy(ram2.data(), s.ram2.data(), ram2.size());
    ide.load(s.ide);
    if (s.dcs.size() == kDcsStateSize) {
        std::memcpy(&dcs.st, s.dcs.data(), kDcsStateSize);
        dcs.forget_idle_candidate();
    }
    if (s.overlay_generation != disk.generation) {
        disk.overlay = s.overlay;
        disk.generation = s.overlay_generation;
        disk.dirty = true;
    }
    latch80 = s.latch80;
    latch88 = s.latch88;
    latch90 = s.latch90;
    latch98 = s.latch98;
    latchb0 = s.latchb0;
    scanline = s.scanline;
    frame = s.frame;
    zv_tlb_rebuild(cpu);
    ++g_code_gen;
}

bool Machine::load_state(const std::string&) {
    return false;
}
