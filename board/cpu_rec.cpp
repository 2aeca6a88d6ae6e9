// Run-time side of the compiled-function table: one slot per word of RAM1,
// RAM2 and the boot ROM naming the entry that starts there, and the
// validation that the guest words still match what was compiled. A store
// into a marked code line moves g_code_gen, which forces a new comparison.
#include "board/cpu_rec.h"

#include <cstdio>

#include "board/cpu_mem.h"

bool g_rec_enabled = false;
uint64_t g_stat_rec_calls = 0;

namespace {

std::vector<int32_t> g_idx_ram1;
std::vector<int32_t> g_idx_ram2;
std::vector<int32_t> g_idx_rom;
std::vector<RecState> g_rec_state;

void mark_line(uint32_t a) {
    uint32_t o2 = a - kRam2Base;
    if (o2 < kRam2Size) {
        if (g_codeline2) g_codeline2[o2 >> 6] |= kCodeLineRec;
    } else if (a < kRam1Size) {
        if (g_codeline1) g_codeline1[a >> 6] |= kCodeLineRec;
    }
}

// Whether entry i's guest words are all in place now.
bool words_match(const ZvRecEntry& e) {
    for (uint32_t a = e.start, j = e.word_index; a < e.end; a += 4, ++j)
        if (zv_phys_read<uint32_t>(a) != zv_rec_words[j]) return false;
    return true;
}

}  // namespace

void zv_rec_init(bool enabled) {
    g_rec_enabled = enabled;
    g_idx_ram1.assign(kRam1Size / 4, -1);
    g_idx_ram2.assign(kRam2Size / 4, -1);
    g_idx_rom.assign(kBootRomSize / 4, -1);
    g_rec_state.assign(zv_rec_count, RecState{});
    if (!enabled) return;
    for (uint32_t i = 0; i < zv_rec_count; ++i) {
        const ZvRecEntry& e = zv_rec_table[i];
        if (int32_t* slot = rec_slot(e.entry)) *slot = int32_t(i);
        for (uint32_t a = e.start; a < e.end; a += 64) mark_line(a);
        if (e.end > e.start) mark_line(e.end - 1);
    }
    std::fprintf(stderr, "[rec] %u funciones recompiladas (%s)\n", zv_rec_count, zv_rec_source);
}

int32_t* rec_slot(uint32_t pa) {
    if (pa & 3) return nullptr;
    uint32_t o2 = pa - kRam2Base;
    if (o2 < kRam2Size) return g_idx_ram2.empty() ? nullptr : &g_idx_ram2[o2 >> 2];
    if (pa < kRam1Size) return g_idx_ram1.empty() ? nullptr : &g_idx_ram1[pa >> 2];
    uint32_t orom = pa - kBootRomBase;
    if (orom < kBootRomSize) return g_idx_rom.empty() ? nullptr : &g_idx_rom[orom >> 2];
    return nullptr;
}

ZvRecFn zv_rec_lookup(uint32_t target) {
    const int32_t* slot = rec_slot(zv_pa(target));
    if (!slot || *slot < 0) return nullptr;
    uint32_t i = uint32_t(*slot);
    RecState& s = g_rec_state[i];
    if (s.valid < 0 || s.gen != g_code_gen) s = {g_code_gen, int8_t(words_match(zv_rec_table[i]) ? 1 : 0)};
    return s.valid == 1 ? zv_rec_table[i].fn : nullptr;
}

uint64_t zv_rec_stat_rec_calls() {
    return g_stat_rec_calls;
}
uint64_t zv_rec_stat_interp_calls() {
    return 0;
}
