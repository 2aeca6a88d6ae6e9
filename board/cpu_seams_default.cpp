// A bare CPU's board: no devices, no ROM, events that only advance time, no
// compiled functions and no idle-loop detector.
#include <unordered_map>

#include "board/cpu_seams.h"

const uint8_t* g_boot_rom = nullptr;
uint8_t* g_codeline1 = nullptr;
uint8_t* g_codeline2 = nullptr;

// Nothing is mapped outside RAM: reads see all ones, writes are dropped.
uint32_t zv_bus_read(uint32_t, int size) {
    return size == 4 ? 0xFFFFFFFFu : size == 2 ? 0xFFFFu : 0xFFu;
}
void zv_bus_write(uint32_t, uint32_t, int) {}

void machine_run_events(ZvCpu* cpu) {
    while (cpu->cycles_left <= 0) {
        cpu->cycles_left += 6496;
        cpu->deadline += 6496;
    }
}

ZvIdleDetector g_zv_idle_detector = nullptr;

bool g_rec_enabled = false;
extern const uint32_t zv_rec_count = 0;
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
