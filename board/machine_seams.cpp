// The board's side of the interpreter's seams that are not bus accesses or
// scanline events (those are in bus.cpp and machine_events.cpp): the boot
// ROM and code-line pointers, the compiled-function table (empty: all guest
// code is interpreted), the idle-loop detector slot and the instruction
// statistics.
#include <unordered_map>

#include "board/cpu_seams.h"

const uint8_t* g_boot_rom = nullptr;
uint8_t* g_codeline1 = nullptr;
uint8_t* g_codeline2 = nullptr;

ZvIdleDetector g_zv_idle_detector = nullptr;

// Compiled-function table: no entries.
extern const uint32_t zv_rec_count = 0;
extern const char* const zv_rec_source = "sin código recompilado (intérprete)";
bool g_rec_enabled = false;
uint64_t g_stat_rec_calls = 0;
ZvRecFn zv_rec_lookup(uint32_t) {
    return nullptr;
}

static uint32_t opstats_mask(uint32_t word) {
    switch (word >> 26) {
        case 0:
            return 0xFC00003F;
        case 1:
            return 0xFC1F0000;
        case 16:
            return 0xFFE0F83F;
        case 17:
            return 0xFFE0003F;
        case 47:
            return 0xFC1F0000;
        default:
            return 0xFC000000;
    }
}

std::unordered_map<uint32_t, uint64_t> g_opstats;
std::unordered_map<uint32_t, uint64_t> g_pcstats;

void zv_opstats_count(uint32_t word, uint32_t pc) {
    g_opstats[word & opstats_mask(word)] += 1;
    g_pcstats[pc] += 1;
}
