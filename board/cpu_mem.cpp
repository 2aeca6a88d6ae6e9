// Page map rebuild, miss handling and the out-of-line memory paths.
#include "board/cpu_mem.h"

#include <cstdio>

#include "board/log_limit.h"

static uint32_t g_tlb_map_storage[kTlbMapEntries];  // zero-filled, lives for the process
uint32_t* g_tlb_map = g_tlb_map_storage;
std::vector<uint32_t> g_tlb_filled;
uint8_t* g_ram1 = nullptr;
uint8_t* g_ram2 = nullptr;
uint32_t g_code_gen = 0;
uint8_t g_ram_dirty[4096];

ZvStlbEntry g_stlb[kStlbEntries];
static LogLimit g_tlb_miss_limit;

void zv_stlb_flush() {
    for (ZvStlbEntry& e : g_stlb) e = {kStlbNoTag, 0, 0, nullptr, nullptr, nullptr};
}

void zv_set_code_lines(uint8_t* lines1, uint8_t* lines2) {
    g_codeline1 = lines1;
    g_codeline2 = lines2;
    zv_stlb_flush();
}

void zv_note_marked_store(const ZvStlbEntry& e, uint32_t va, int words) {
    const uint32_t line = (va & 0xFFF) >> 6;
    const bool code = e.code[line] != 0;
    if (code) ++g_code_gen;
    if (e.decoded[line]) zv_code_written(e.ptag | (va & 0xFFF));
    if (words == 2 && code) ++g_code_gen;
}

// The code-line marks of a page when there is no map: none.
static const uint8_t g_no_code_lines[4096 / 64] = {};

// Static storage starts zeroed, which would match page 0: start empty.
static const bool g_stlb_ready = (zv_stlb_flush(), true);

uint32_t zv_stlb_fill(uint32_t va) {
    bool direct = va - 0x80000000u < 0x40000000u;
    uint32_t pa = zv_translate(va);
    if (direct || g_tlb_map[va >> 12]) {
        uint32_t base = pa & ~0xFFFu;
        if (uint8_t* host = zv_ram_ptr(base, 4096)) {
            const uint32_t o2 = base - kRam2Base;
            const bool ram2 = o2 < kRam2Size;
            const uint32_t line = (ram2 ? o2 : base) >> 6;  // the page's first line
            const uint8_t* code = ram2 ? g_codeline2 : g_codeline1;
            ZvStlbEntry& e = g_stlb[(va >> 12) & (kStlbEntries - 1)];
            const uint32_t vtag = va & ~0xFFFu;
            e = {vtag,
                 base,
                 reinterpret_cast<uintptr_t>(host) - vtag,
                 &g_ram_dirty[zv_dirty_index(base)],
                 code ? code + line : g_no_code_lines,
                 ram2 ? &g_decoded_lines2[line] : &g_decoded_lines1[line]};
        }
    }
    return pa;
}

uint32_t zv_tlb_miss(uint32_t va) {
    if (g_tlb_miss_limit.take())
        std::fprintf(stderr, "[tlb] fallo de TLB en %08x (se usa traducción directa)\n", va);
    return va & 0x1FFFFFFF;
}

static void map_half(uint32_t vbase, uint32_t lo, uint32_t span) {
    if (!(lo & 2)) return;                     // V clear
    if ((int32_t)vbase < -0x40000000) return;  // would shadow kseg0/kseg1
    uint32_t base = (lo << 6) & ~span;
    for (uint32_t off = 0;; off += 4096) {
        uint32_t index = (vbase + off) >> 12;
        if (g_tlb_map[index] == 0) g_tlb_filled.push_back(index);
        g_tlb_map[index] = ((base + off) & 0xFFFFF000) | 1;
        if (off >= span) break;
    }
}

void zv_tlb_rebuild(ZvCpu& cpu) {
    (void)g_stlb_ready;
    zv_stlb_flush();
    ++g_code_gen;  // virtual code addresses may now reach other words
    for (uint32_t index : g_tlb_filled) g_tlb_map[index] = 0;
    g_tlb_filled.clear();
    uint32_t asid = cpu.cp0[kCp0EntryHi] & 0xFF;
    for (int i = kTlbEntries - 1; i >= 0; --i) {
        const TlbEntry& e = cpu.tlb[i];
        bool global = e.entry_lo0 & e.entry_lo1 & 1;
        if (!global && (e.entry_hi & 0xFF) != asid) continue;
        uint32_t m = e.page_mask & 0x1FFE000;
        uint32_t span = m >> 1;
        uint32_t vbase = e.entry_hi & ~m & 0xFFFFE000;
        map_half(vbase, e.entry_lo0, span);
        map_half(vbase + span + 4096, e.entry_lo1, span);
    }
}

// Reads one byte anywhere: RAM, the boot ROM or the bus.
static uint8_t phys_byte(uint32_t pa) {
    if (uint8_t* p = zv_ram_ptr(pa, 1)) return *p;
    if ((pa & 0xFFF80000) == kBootRomBase && g_boot_rom) return g_boot_rom[pa & (kBootRomSize - 1)];
    return (uint8_t)zv_bus_read(pa, 1);
}

static bool in_ram(uint32_t pa) {
    return (pa - kRam2Base < kRam2Size && g_ram2) || (pa < kRam1Size && g_ram1);
}

uint32_t zv_phys_read_slow(uint32_t pa, int size) {
    if (in_ram(pa)) {
        // The access runs past the end of the RAM: byte by byte.
        uint32_t v = 0;
        for (int i = 0; i < size; ++i) v |= (uint32_t)phys_byte(pa + i) << (8 * i);
        return v;
    }
    if ((pa & 0xFFF80000) == kBootRomBase && g_boot_rom) {
        uint32_t w;
        std::memcpy(&w, g_boot_rom + (pa & 0x7FFFC), 4);
        return bus_lane(w, pa, size);
    }
    return zv_bus_read(pa, size);
}

void zv_phys_write_slow(uint32_t pa, uint32_t value, int size) {
    if (in_ram(pa)) {
        zv_note_store(pa, uint32_t(size));
        for (int i = 0; i < size; ++i) {
            uint8_t b = (uint8_t)(value >> (8 * i));
            if (uint8_t* p = zv_ram_ptr(pa + i, 1))
                *p = b;
            else
                zv_bus_write(pa + i, b, 1);
        }
        return;
    }
    zv_bus_write(pa, value, size);
}

uint32_t zv_pa(uint32_t va) {
    return zv_translate(va);
}
uint32_t zv_lw(ZvCpu&, uint32_t va) {
    return zv_read<uint32_t>(va);
}
void zv_sw(ZvCpu&, uint32_t va, uint32_t value) {
    zv_write<uint32_t>(va, value);
}
uint64_t zv_ld(ZvCpu&, uint32_t va) {
    return zv_read64(va);
}
void zv_sd(ZvCpu&, uint32_t va, uint64_t value) {
    zv_write64(va, value);
}
