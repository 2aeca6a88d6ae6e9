// Reset, the CP0 registers, the TLB instructions, exception entry and ERET.
#include <cstring>

#include "board/cpu.h"
#include "board/cpu_mem.h"

// Keeps the CPU's privileged state in the record and two things derived from it in step.
// g_irq_pending is recomputed after changes to Status or Cause, and the page map is rebuilt when a
// TLB entry or the current ASID changes. Count and Random are computed from executed cycles
// instead of being stored.
ZvExceptionHook g_zv_exception_hook = nullptr;

bool g_irq_pending = false;

// Leaves deadline and cycles_left alone, so executed time runs on. The refresh and the rebuild
// come last because they read the cleared registers and TLB.
void zv_cpu_reset(ZvCpu& cpu) {
    std::memset(cpu.gpr, 0, sizeof cpu.gpr);
    cpu.hi = cpu.lo = 0;
    cpu.pc = 0xBFC00000;
    cpu.in_delay_slot = 0;
    cpu.ll_bit = 0;
    std::memset(cpu.fpr, 0, sizeof cpu.fpr);
    cpu.fcsr = 0;
    std::memset(cpu.cp0, 0, sizeof cpu.cp0);
    cpu.cp0[kCp0Status] = 0x400004;  // BEV, ERL
    cpu.cp0[kCp0PRId] = 0x2020;
    cpu.cp0[kCp0Config] = 0x4B3;
    cpu.rec_depth = 0;
    cpu.rec_eret = 0;
    cpu.count_offset = 0;
    std::memset(cpu.tlb, 0, sizeof cpu.tlb);
    zv_irq_refresh(cpu);
    zv_tlb_rebuild(cpu);
    zv_code_flush();  // the RAMs and the ROM behind the code may be others now
}

uint32_t tlb_random(const ZvCpu& cpu) {
    // Wired values of 48 and more would leave no range: they act as 47.
    uint32_t wired = cpu.cp0[kCp0Wired] & 63;
    if (wired > kTlbEntries - 1) wired = kTlbEntries - 1;
    // With Wired 8 and 100 executed cycles this is 47 - 100 % 40 = 27; the result stays within
    // Wired..47.
    return (kTlbEntries - 1) - (uint32_t)(zv_executed(cpu) % (kTlbEntries - wired));
}

void write_cp0(ZvCpu& cpu, int reg, uint64_t value) {
    reg &= 31;
    switch (reg) {
        case kCp0Count:
            // Only the distance from the running clock is kept. Writing 20 at 1000 cycles stores
            // 20 - 500, and at 1010 cycles Count reads 505 - 480 = 25.
            cpu.count_offset = value - zv_executed(cpu) / 2;
            break;
        case kCp0EntryHi: {
            bool asid_changed = ((cpu.cp0[reg] ^ value) & 0xFF) != 0;
            cpu.cp0[reg] = value;
            if (asid_changed) zv_tlb_rebuild(cpu);
            break;
        }
        case kCp0Compare:
            cpu.cp0[reg] = (uint32_t)value;
            // Writing Compare acknowledges the timer interrupt, Cause bit 15.
            cpu.cp0[kCp0Cause] &= ~(1ull << 15);
            break;
        case kCp0Status:
            cpu.cp0[reg] = (uint32_t)value;
            break;
        case kCp0Cause:
            // Software may change only the two software interrupt bits, 8 and 9.
            cpu.cp0[reg] = (cpu.cp0[reg] & ~0x300ull) | (value & 0x300);
            break;
        case kCp0PRId:
            break;
        default:
            cpu.cp0[reg] = value;
            break;
    }
    zv_irq_refresh(cpu);
}

void write_cp0_32(ZvCpu& cpu, int reg, uint32_t value) {
    write_cp0(cpu, reg, sext32(value));
}

void take_exception(ZvCpu& cpu, uint32_t code, uint32_t pc, bool in_delay_slot) {
    if (g_zv_exception_hook && g_zv_exception_hook(cpu, code, pc, in_delay_slot)) return;
    uint64_t status = cpu.cp0[kCp0Status];
    uint64_t& cause = cpu.cp0[kCp0Cause];
    // With EXL already set, EPC and BD keep describing the first exception. In a delay slot EPC
    // names the branch, so that returning runs the branch again.
    if (!(status & kStatusEXL)) {
        cpu.cp0[kCp0Epc] = sext32(in_delay_slot ? pc - 4 : pc);
        cause = in_delay_slot ? cause | kCauseBD : cause & ~kCauseBD;
    }
    cause = (cause & ~0x7Cull) | ((code & 31) << 2);
    cpu.cp0[kCp0Status] = (uint32_t)status | kStatusEXL;
    cpu.pc = (status & kStatusBEV) ? 0xBFC00380 : 0x80000180;
    cpu.in_delay_slot = 0;
    zv_irq_refresh(cpu);
}

void eret(ZvCpu& cpu) {
    uint64_t status = cpu.cp0[kCp0Status];
    // ERL takes precedence, and EXL then stays as it was.
    if (status & kStatusERL) {
        cpu.pc = (uint32_t)cpu.cp0[kCp0ErrorEpc];
        status &= ~(uint64_t)kStatusERL;
    } else {
        cpu.pc = (uint32_t)cpu.cp0[kCp0Epc];
        status &= ~(uint64_t)(kStatusEXL | kStatusERL);
    }
    cpu.cp0[kCp0Status] = (uint32_t)status;
    zv_irq_refresh(cpu);
    // A store-conditional after the return must fail if its load-linked came before.
    cpu.ll_bit = 0;
    cpu.in_delay_slot = 0;
    if (cpu.rec_depth > 0) cpu.rec_eret = 1;
}

uint32_t tlb_probe(const ZvCpu& cpu) {
    uint32_t hi = (uint32_t)cpu.cp0[kCp0EntryHi];
    for (int i = 0; i < kTlbEntries; ++i) {
        const TlbEntry& e = cpu.tlb[i];
        // Address bits covered by the entry's page mask are ignored: with mask 0x6000, 0x400000
        // and 0x406000 match the same entry. The ASID is ignored only if both halves have G set,
        // and the lowest matching index wins.
        if ((e.entry_hi ^ hi) & ~(e.page_mask & 0x1FFE000) & 0xFFFFE000) continue;
        if ((e.entry_hi & 0xFF) == (hi & 0xFF) || (e.entry_lo0 & e.entry_lo1 & 1)) return (uint32_t)i;
    }
    return 0x80000000u;
}

static int tlb_index(const ZvCpu& cpu) {
    // The remainder keeps any Index value inside the table: 50 selects entry 2.
    return (int)((uint32_t)cpu.cp0[kCp0Index] % kTlbEntries);
}

void tlb_read(ZvCpu& cpu) {
    const TlbEntry& e = cpu.tlb[tlb_index(cpu)];
    // Must be compared before EntryHi is overwritten below.
    bool asid_changed = ((cpu.cp0[kCp0EntryHi] ^ e.entry_hi) & 0xFF) != 0;
    cpu.cp0[kCp0PageMask] = e.page_mask;
    cpu.cp0[kCp0EntryHi] = e.entry_hi;
    cpu.cp0[kCp0EntryLo0] = e.entry_lo0;
    cpu.cp0[kCp0EntryLo1] = e.entry_lo1;
    // The page map must follow the ASID that TLBR just loaded.
    if (asid_changed) zv_tlb_rebuild(cpu);
}

void tlb_write(ZvCpu& cpu, int index) {
    TlbEntry& e = cpu.tlb[index];
    e.page_mask = (uint32_t)cpu.cp0[kCp0PageMask];
    e.entry_hi = (uint32_t)cpu.cp0[kCp0EntryHi];
    e.entry_lo0 = (uint32_t)cpu.cp0[kCp0EntryLo0];
    e.entry_lo1 = (uint32_t)cpu.cp0[kCp0EntryLo1];
    zv_tlb_rebuild(cpu);
}

void tlb_write_indexed(ZvCpu& cpu) {
    tlb_write(cpu, tlb_index(cpu));
}
void tlb_write_random(ZvCpu& cpu) {
    // Entries below Wired are never picked, so they survive random replacement.
    tlb_write(cpu, (int)tlb_random(cpu));
}

void zv_set_irq_line(ZvCpu& cpu, int line, bool level) {
    uint64_t bit = 1ull << (line + 10);
    cpu.cp0[kCp0Cause] = level ? cpu.cp0[kCp0Cause] | bit : cpu.cp0[kCp0Cause] & ~bit;
    zv_irq_refresh(cpu);
}
