// Virtual memory: translation through the page map, RAM fast paths and the
// word/doubleword accessors of the CPU's run-time interface.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "board/cpu.h"
#include "board/cpu_seams.h"

inline constexpr uint32_t kRam1Size = 0x80000;  // physical 0x00000000..0x0007FFFF
inline constexpr uint32_t kRam2Base = 0x08000000;
inline constexpr uint32_t kRam2Size = 0x800000;       // physical 0x08000000..0x087FFFFF
inline constexpr uint32_t kTlbMapEntries = 1u << 20;  // one per 4 KB virtual page

// Page map: physical page | 1 per virtual page, 0 = no mapping. Always
// describes the TLB for the ASID now in EntryHi.
extern uint32_t* g_tlb_map;
// Indices written by the last rebuild (the next one clears just these).
extern std::vector<uint32_t> g_tlb_filled;
// The board's RAMs; null sends that region to the bus.
extern uint8_t* g_ram1;
extern uint8_t* g_ram2;
// Bumped by every store into a RAM line marked in the code-line maps.
extern uint32_t g_code_gen;
// Pages of RAM written since the board's captures last looked (its
// snapshots copy only what changed): non-zero = written. RAM1's 4 KB page
// p is entry p, RAM2's is entry 2048 + p (zv_dirty_index).
inline constexpr uint32_t kDirtyRam2 = 2048;
extern uint8_t g_ram_dirty[4096];
// The entry of a RAM address, without a test of which RAM it is in.
inline uint32_t zv_dirty_index(uint32_t pa) {
    return ((pa >> 12) & 0x7FF) | ((pa >> 16) & kDirtyRam2);
}

// Physical address used on a page-map miss (logs the first 16 misses).
uint32_t zv_tlb_miss(uint32_t va);
// Rebuilds the page map from the TLB for the ASID in EntryHi.
void zv_tlb_rebuild(ZvCpu& cpu);

uint32_t zv_pa(uint32_t va);
uint32_t zv_lw(ZvCpu& cpu, uint32_t va);
void zv_sw(ZvCpu& cpu, uint32_t va, uint32_t value);
uint64_t zv_ld(ZvCpu& cpu, uint32_t va);
void zv_sd(ZvCpu& cpu, uint32_t va, uint64_t value);

// Physical accesses that miss the RAM fast path: the tail bytes of an
// access running past the end of a RAM, the boot ROM, the bus.
uint32_t zv_phys_read_slow(uint32_t pa, int size);
void zv_phys_write_slow(uint32_t pa, uint32_t value, int size);

// --- inline fast paths ---

inline uint32_t zv_translate(uint32_t va) {
    if (va - 0x80000000u < 0x40000000u) return va & 0x1FFFFFFF;  // kseg0, kseg1
    uint32_t e = g_tlb_map[va >> 12];
    if (e) [[likely]]
        return (e & 0xFFFFF000) | (va & 0xFFF);
    return zv_tlb_miss(va);
}

// Host pointer to n bytes at pa when all of them lie in one RAM, else null.
inline uint8_t* zv_ram_ptr(uint32_t pa, uint32_t n) {
    uint32_t o2 = pa - kRam2Base;
    if (o2 <= kRam2Size - n && g_ram2) [[likely]]
        return g_ram2 + o2;
    if (pa <= kRam1Size - n && g_ram1) return g_ram1 + pa;
    return nullptr;
}

// Lines of RAM1 and RAM2 that hold decoded guest code (cpu_decode.h), one
// byte per 64-byte line; a store into one makes it decode again.
extern uint8_t g_decoded_lines1[kRam1Size / 64];
extern uint8_t g_decoded_lines2[kRam2Size / 64];
void zv_code_written(uint32_t pa);
// Forgets all decoded code (cpu_decode.cpp).
void zv_code_flush();

// What a store of n bytes at pa in RAM does besides writing: code-generation
// changes for the line of its first byte, and decoded code of every line
// it touched decodes again.
inline void zv_note_store(uint32_t pa, uint32_t n = 4) {
    uint32_t o2 = pa - kRam2Base;
    // Both ends: a store may straddle two pages (past the end of a RAM the
    // mark falls on an entry no capture trusts less for it).
    g_ram_dirty[zv_dirty_index(pa)] = 1;
    g_ram_dirty[zv_dirty_index(pa + n - 1)] = 1;
    if (o2 < kRam2Size) {
        if (g_codeline2 && g_codeline2[o2 >> 6]) ++g_code_gen;
        if (g_decoded_lines2[o2 >> 6]) [[unlikely]]
            zv_code_written(pa);
        if ((o2 & 63) + n > 64 && o2 + n - 1 < kRam2Size && g_decoded_lines2[(o2 + n - 1) >> 6]) [[unlikely]]
            zv_code_written(pa + n - 1);
    } else if (pa < kRam1Size) {
        if (g_codeline1 && g_codeline1[pa >> 6]) ++g_code_gen;
        if (g_decoded_lines1[pa >> 6]) [[unlikely]]
            zv_code_written(pa);
        if ((pa & 63) + n > 64 && pa + n - 1 < kRam1Size && g_decoded_lines1[(pa + n - 1) >> 6]) [[unlikely]]
            zv_code_written(pa + n - 1);
    }
}

template <typename T>
inline T zv_phys_read(uint32_t pa) {
    if (uint8_t* p = zv_ram_ptr(pa, sizeof(T))) [[likely]] {
        T v;
        std::memcpy(&v, p, sizeof(T));
        return v;
    }
    return (T)zv_phys_read_slow(pa, sizeof(T));
}

template <typename T>
inline void zv_phys_write(uint32_t pa, T value) {
    if (uint8_t* p = zv_ram_ptr(pa, sizeof(T))) [[likely]] {
        std::memcpy(p, &value, sizeof(T));
        zv_note_store(pa, sizeof(T));
        return;
    }
    zv_phys_write_slow(pa, (uint32_t)value, sizeof(T));
}

template <typename T>
inline T zv_read(uint32_t va) {
    return zv_phys_read<T>(zv_translate(va));
}
template <typename T>
inline void zv_write(uint32_t va, T value) {
    zv_phys_write<T>(zv_translate(va), value);
}

// Doubleword as two words, low word first, each translated on its own.
// The _at forms take the first word's translation pa, for a va whose
// doubleword lies within one page.
inline uint64_t zv_read64_at(uint32_t va, uint32_t pa) {
    if (uint8_t* p = zv_ram_ptr(pa, 8)) [[likely]] {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    uint32_t lo = zv_phys_read<uint32_t>(pa);
    return lo | (uint64_t)zv_read<uint32_t>(va + 4) << 32;
}
inline uint64_t zv_read64(uint32_t va) {
    if ((va & 0xFFF) <= 0xFF8) return zv_read64_at(va, zv_translate(va));
    uint32_t lo = zv_read<uint32_t>(va);
    return lo | (uint64_t)zv_read<uint32_t>(va + 4) << 32;
}

inline void zv_write64_at(uint32_t va, uint32_t pa, uint64_t value) {
    if (uint8_t* p = zv_ram_ptr(pa, 8)) [[likely]] {
        std::memcpy(p, &value, 8);
        zv_note_store(pa);
        zv_note_store(pa + 4);
        return;
    }
    zv_phys_write<uint32_t>(pa, (uint32_t)value);
    zv_write<uint32_t>(va + 4, (uint32_t)(value >> 32));
}
inline void zv_write64(uint32_t va, uint64_t value) {
    if ((va & 0xFFF) <= 0xFF8) {
        zv_write64_at(va, zv_translate(va), value);
        return;
    }
    zv_write<uint32_t>(va, (uint32_t)value);
    zv_write<uint32_t>(va + 4, (uint32_t)(value >> 32));
}

// --- software TLB for the interpreter's data accesses ---
// Direct-mapped by virtual page: a page whose translation is a page-map hit
// (or kseg0/kseg1) and whose physical page lies wholly in RAM. The tag holds
// the page address; an access whose low bits are not aligned to its size
// never matches and takes the plain path. An entry also keeps what a store
// into its page marks, worked out when it is filled: the page's dirty entry,
// its lines in the code-line map and its decoded-line marks. Flushed by
// every page-map rebuild (which also follows every change of the RAM
// pointers: resets, restores) and by zv_set_code_lines.
// The tag of an empty entry. An access's tag is its page address plus at
// most its low three bits (sizes up to 8), so bits 3..11 are always clear:
// an empty entry can never match, whatever the access's address.
inline constexpr uint32_t kStlbNoTag = 0xFF8u;
static_assert((kStlbNoTag & ~(0xFFFFF000u | 7u)) != 0, "an access's tag could match an empty entry");
struct alignas(64) ZvStlbEntry {
    uint32_t vtag;        // virtual page address, or kStlbNoTag (matches nothing)
    uint32_t ptag;        // physical page address
    uintptr_t host;       // host address of the page less vtag: + va gives va's byte
    uint8_t* dirty;       // the page's entry in g_ram_dirty
    const uint8_t* code;  // the page's first line in its code-line map (or in a page of zeros)
    uint8_t* decoded;     // the page's decoded-line marks
};
static_assert(sizeof(ZvStlbEntry) == 64);  // indexed by a shift
inline constexpr uint32_t kStlbEntries = 256;
extern ZvStlbEntry g_stlb[kStlbEntries];
void zv_stlb_flush();
// Enters va's page when it qualifies; the plain translation either way.
uint32_t zv_stlb_fill(uint32_t va);
// Sets the code-line maps (null: none) and flushes the software TLB, whose
// entries point into them.
void zv_set_code_lines(uint8_t* lines1, uint8_t* lines2);

// The entry for va: its page number's low bits scaled to the entry size
// in one shift and one mask.
inline const ZvStlbEntry& zv_stlb_entry(uint32_t va) {
    constexpr uint32_t kShift = 12 - 6;  // 4 KB pages, 64-byte entries
    const uintptr_t off = (va >> kShift) & ((kStlbEntries - 1) * sizeof(ZvStlbEntry));
    return *reinterpret_cast<const ZvStlbEntry*>(reinterpret_cast<const char*>(g_stlb) + off);
}

// The rest of zv_note_stlb_store for a line marked in either map
// (cpu_mem.cpp): out of the loop.
void zv_note_marked_store(const ZvStlbEntry& e, uint32_t va, int words);

// zv_note_store for an aligned store of `words` words (one or two) through
// entry e, all in one line: each word marks the page dirty and moves the
// code generation when its line is a code line; the first one that finds
// the line decoded resets it (which clears the mark for the next).
template <int words = 1>
inline void zv_note_stlb_store(const ZvStlbEntry& e, uint32_t va) {
    const uint32_t line = (va & 0xFFF) >> 6;
    *e.dirty = 1;
    if ((e.code[line] | e.decoded[line]) != 0) [[unlikely]]
        zv_note_marked_store(e, va, words);
}

// The interpreter's data accesses: RAM through the software TLB; anything
// else by the plain path, with the loop's cycle count (what `cyc()` gives,
// worked out only then) written back to the record first (the bus may look
// at the time). The loop keeps the entry it used last (`last`): an access
// to that page needs no lookup, any other looks its entry up and keeps it
// when it hits. Internal linkage, as when they were the loop's own: with
// external linkage the compiler lays the loop's machine code out
// differently.
//
// The entry for an access of `size` bytes at va (the tag holds its low
// bits, so that an unaligned one never matches), or null.
template <uint32_t size>
static inline const ZvStlbEntry* zv_stlb_hit(const ZvStlbEntry*& last, uint32_t va) {
    static_assert(size <= 8, "kStlbNoTag assumes accesses of at most 8 bytes");
    const uint32_t tag = va & (0xFFFFF000u | (size - 1));
    const ZvStlbEntry* e = last;
    if (e->vtag == tag) [[likely]]
        return e;
    e = &zv_stlb_entry(va);
    if (e->vtag != tag) return nullptr;
    last = e;
    return e;
}
// Whether entry e holds an access of T at va; the access through it.
template <typename T>
static inline bool zv_stlb_holds(const ZvStlbEntry* e, uint32_t va) {
    return e->vtag == (va & (0xFFFFF000u | (sizeof(T) - 1)));
}
template <typename T>
static inline T zv_stlb_read(const ZvStlbEntry* e, uint32_t va) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(e->host + va), sizeof(T));
    return v;
}
template <typename T>
static inline void zv_stlb_write(const ZvStlbEntry* e, uint32_t va, T value) {
    std::memcpy(reinterpret_cast<uint8_t*>(e->host + va), &value, sizeof(T));
    zv_note_stlb_store(*e, va);
}
template <typename T, typename Cyc>
static inline T zv_load(ZvCpu& cpu, Cyc cyc, const ZvStlbEntry*& last, uint32_t va) {
    if (const ZvStlbEntry* e = zv_stlb_hit<sizeof(T)>(last, va)) [[likely]]
        return zv_stlb_read<T>(e, va);
    cpu.cycles_left = cyc();
    return zv_phys_read<T>(zv_stlb_fill(va));
}
template <typename T, typename Cyc>
static inline void zv_store(ZvCpu& cpu, Cyc cyc, const ZvStlbEntry*& last, uint32_t va, T value) {
    if (const ZvStlbEntry* e = zv_stlb_hit<sizeof(T)>(last, va)) [[likely]] {
        zv_stlb_write<T>(e, va, value);
        return;
    }
    cpu.cycles_left = cyc();
    zv_phys_write<T>(zv_stlb_fill(va), value);
}
// Doublewords: aligned ones through the software TLB (a miss enters the
// page, as a word access does), the rest as two words. The misses out of
// line, so that the hits stay in the loop.
template <typename Cyc>
[[gnu::noinline]] static uint64_t zv_load64_slow(ZvCpu& cpu, Cyc cyc, uint32_t va) {
    cpu.cycles_left = cyc();
    if (va & 7) return zv_read64(va);
    return zv_read64_at(va, zv_stlb_fill(va));
}
template <typename Cyc>
static inline uint64_t zv_load64(ZvCpu& cpu, Cyc cyc, const ZvStlbEntry*& last, uint32_t va) {
    if (const ZvStlbEntry* e = zv_stlb_hit<8>(last, va)) [[likely]] {
        uint64_t v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(e->host + va), 8);
        return v;
    }
    return zv_load64_slow(cpu, cyc, va);
}
template <typename Cyc>
[[gnu::noinline]] static void zv_store64_slow(ZvCpu& cpu, Cyc cyc, uint32_t va, uint64_t value) {
    cpu.cycles_left = cyc();
    if (va & 7)
        zv_write64(va, value);
    else
        zv_write64_at(va, zv_stlb_fill(va), value);
}
template <typename Cyc>
static inline void zv_store64(ZvCpu& cpu, Cyc cyc, const ZvStlbEntry*& last, uint32_t va, uint64_t value) {
    if (const ZvStlbEntry* e = zv_stlb_hit<8>(last, va)) [[likely]] {
        std::memcpy(reinterpret_cast<uint8_t*>(e->host + va), &value, 8);
        zv_note_stlb_store<2>(*e, va);  // two word stores in one line
        return;
    }
    zv_store64_slow(cpu, cyc, va, value);
}
