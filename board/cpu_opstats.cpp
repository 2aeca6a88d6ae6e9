// Instruction statistics: counts per instruction kind and per executed
// address while g_opstats_on (the host sets it per frame from the window
// in ZV_OPSTATS), printed once the board stops.
#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "board/cpu_mem.h"
#include "board/cpu_rec.h"
#include "board/disasm.h"
#include "board/mips_opcodes.h"

int64_t g_ops_from = -1;
int64_t g_ops_to = -1;

namespace {

std::unordered_map<uint32_t, uint64_t> g_opstats;
std::unordered_map<uint32_t, uint64_t> g_pcstats;

// (count, key) pairs, most counted first; equal counts by key, highest first.
std::vector<std::pair<uint64_t, uint32_t>> by_count(const std::unordered_map<uint32_t, uint64_t>& m) {
    std::vector<std::pair<uint64_t, uint32_t>> v;
    v.reserve(m.size());
    for (const auto& [key, n] : m) v.emplace_back(n, key);
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a > b; });
    return v;
}

}  // namespace

uint32_t zv_opstats_mask(uint32_t word) {
    using namespace mips;
    switch (word >> 26) {
        case kOpSpecial:
            return 0xFC00003F;
        case kOpRegimm:
        case kOpCache:
            return 0xFC1F0000;
        case kOpCop0:
            return 0xFFE0F83F;
        case kOpCop1:
            return 0xFFE0003F;
        default:
            return 0xFC000000;
    }
}

void zv_opstats_count(uint32_t word, uint32_t pc) {
    if (g_opstats.empty()) {
        g_opstats.max_load_factor(1.0f);
        g_pcstats.max_load_factor(1.0f);
    }
    g_opstats[word & zv_opstats_mask(word)] += 1;
    g_pcstats[pc] += 1;
}

void zv_opstats_dump() {
    for (const auto& [n, kind] : by_count(g_opstats))
        std::fprintf(stderr, "[ops] %12llu  %08x  %s\n", (unsigned long long)n, kind,
                     mips::disasm(0, kind).c_str());
    auto pcs = by_count(g_pcstats);
    if (pcs.size() > 120) pcs.resize(120);
    for (const auto& [n, pc] : pcs) {
        uint32_t word = zv_phys_read<uint32_t>(zv_pa(pc));
        std::fprintf(stderr, "[pc] %12llu  %08x  %s\n", (unsigned long long)n, pc,
                     mips::disasm(pc, word).c_str());
    }
}
