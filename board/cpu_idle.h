// Idle-loop skipping (cpu_idle.cpp): the detector the interpreter runs at
// taken backward transfers, installed in g_zv_idle_detector by default.
#pragma once

#include <cstdint>

#include "board/cpu.h"
#include "board/cpu_mem.h"

// Verdicts "not idle" for loops whose words are watched (ROM or marked RAM
// lines), direct-mapped by transfer address: valid while gen == g_code_gen.
// The interpreter checks this before calling the detector.
inline constexpr uint32_t kIdleCacheSize = 1024;
// The key of no loop: a target above its transfer, which the detector is
// never asked about (its loops end at or after their target).
inline constexpr uint32_t kIdleNoB = 0, kIdleNoT = 4;
inline constexpr uint64_t kIdleNoKey = kIdleNoB | uint64_t(kIdleNoT) << 32;
static_assert(kIdleNoB - kIdleNoT >= kIdleMaxSpan, "the empty key must lie outside the detector's span");
struct ZvIdleFast {
    uint64_t key = kIdleNoKey;
    uint32_t gen = 0;
};
extern ZvIdleFast g_idle_fast[kIdleCacheSize];

inline uint64_t zv_idle_key(uint32_t b, uint32_t t) {
    return b | (uint64_t)t << 32;
}
inline bool zv_idle_known_busy(uint32_t b, uint32_t t) {
    const ZvIdleFast& f = g_idle_fast[(b >> 2) & (kIdleCacheSize - 1)];
    return f.key == zv_idle_key(b, t) && f.gen == g_code_gen;
}
// Drops the verdict kept for the transfer at b, so the interpreter calls the
// detector again at its next pass (the detector's own cache still answers).
inline void zv_idle_forget_fast(uint32_t b) {
    g_idle_fast[(b >> 2) & (kIdleCacheSize - 1)] = {};
}

// At a taken backward transfer at b to t, with the delay slot pending: when
// the loop t .. b + 4 is idle, does the whole passes that fit in
// cycles_left at once. Changes only general registers and cycles_left.
void zv_idle_detect(ZvCpu& cpu, uint32_t b, uint32_t t);
// Whether the loop t .. b + 4 as it now stands in memory is idle (cached).
bool zv_idle_verdict(uint32_t b, uint32_t t);
