// Idle-loop skipping: a short backward loop that only polls memory (or the
// Cause register) and counts spins until the slice's budget runs out, since
// nothing but the CPU changes memory between two scanline events. Such a
// loop is recognised at its taken backward transfer and the whole
// iterations that fit into cycles_left are done in one step: the counters
// advance by k increments and the budget by k passes.
//
// A verdict must be a function of the words in memory alone (two boards with
// different histories must skip alike), so a cached verdict is used only
// while every word the analysis read is unchanged. Words in RAM are watched
// through the code-line marks: a store into a marked line moves g_code_gen,
// so an entry stamped with the present generation needs no word compare.
// Verdicts "not idle" on watched code also go into g_idle_fast, which the
// interpreter consults in line before it calls the detector at all.
#include "board/cpu_idle.h"

#include <cstring>

#include "board/cpu_mem.h"
#include "board/cpu_seams.h"
#include "board/mips_opcodes.h"

ZvIdleDetector g_zv_idle_detector = zv_idle_detect;

namespace {

constexpr uint32_t kMaxSpan = kIdleMaxSpan;
constexpr int kMaxWords = kMaxSpan / 4 + 2;  // t .. b + 4

struct IdleEntry {
    uint32_t b = kIdleNoB;  // empty: a loop the detector is never asked about
    uint32_t t = kIdleNoT;
    uint32_t gen = 0;        // g_code_gen when the words were last known to match
    uint8_t words_read = 0;  // words[0..words_read) were read by the analysis
    bool idle = false;
    bool watched = false;  // every word read is in ROM or a marked RAM line
    uint32_t words[kMaxWords] = {};
};

IdleEntry g_idle_cache[kIdleCacheSize];

IdleEntry& entry(uint32_t b) {
    return g_idle_cache[(b >> 2) & (kIdleCacheSize - 1)];
}

constexpr uint32_t bit(uint32_t r) {
    return 1u << r;
}
constexpr uint32_t kNotR0 = ~1u;
// MFC0 of Cause, any rt: the rs and rd fields.
constexpr uint32_t kMfc0CauseMask = 31u << 21 | 31u << 11;
constexpr uint32_t kMfc0Cause = mips::kCop0Mfc0 << 21 | kCp0Cause << 11;

// A word of guest code for the analysis: RAM or boot ROM only. Code on the
// bus is never idle (reading it could disturb a device).
bool code_word(uint32_t va, uint32_t* w) {
    uint32_t pa = zv_translate(va);
    if (const uint8_t* p = zv_ram_ptr(pa, 4)) {
        std::memcpy(w, p, 4);
        return true;
    }
    if ((pa & 0xFFF80000) == kBootRomBase && g_boot_rom) {
        std::memcpy(w, g_boot_rom + (pa & (kBootRomSize - 4)), 4);
        return true;
    }
    return false;
}

// Marks the code line of va (in RAM) so that stores into it move
// g_code_gen; true when the word is watched that way (or lies in ROM).
bool watch(uint32_t va) {
    uint32_t pa = zv_translate(va);
    uint32_t o2 = pa - kRam2Base;
    if (o2 < kRam2Size) {
        if (!g_codeline2) return false;
        g_codeline2[o2 >> 6] |= kCodeLineIdle;
        return true;
    }
    if (pa < kRam1Size) {
        if (!g_codeline1) return false;
        g_codeline1[pa >> 6] |= kCodeLineIdle;
        return true;
    }
    return true;  // boot ROM: never written
}

bool is_counter(uint32_t w) {
    return (w >> 26) == mips::kOpAddiu && ((w >> 21) & 31) == ((w >> 16) & 31);
}

// The analysis of the loop t .. b + 4, reading its words in order and
// keeping in e.words the ones the verdict rests on. False also when a word
// is not in RAM or ROM (then the entry is left empty: nothing to cache).
bool analyse(uint32_t b, uint32_t t, IdleEntry& e) {
    e.t = t;
    e.words_read = 0;
    const uint32_t n = (b - t) / 4 + 2;
    auto word = [&](uint32_t i, uint32_t* w) {
        if (!code_word(t + 4 * i, w)) {
            e.b = kIdleNoB;
            e.t = kIdleNoT;
            return false;
        }
        e.b = b;
        e.words[i] = *w;
        e.words_read = uint8_t(i + 1);
        return true;
    };

    uint32_t written = 0, counters = 0, read = 0, carried = 0;
    bool polls = false;
    // A source taken from an earlier pass (not produced before it in this
    // one) may only be a register the loop never writes.
    auto source = [&](uint32_t r) {
        read |= bit(r);
        if (!(written & bit(r))) carried |= bit(r);
    };
    auto body = [&](uint32_t w) -> bool {
        using namespace mips;
        if (w == 0) return true;
        uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
        switch (op) {
            case kOpLb:
            case kOpLh:
            case kOpLw:
            case kOpLbu:
            case kOpLhu:
                source(rs);
                written |= bit(rt);
                polls = true;
                return true;
            case kOpSlti:
            case kOpSltiu:
            case kOpAndi:
            case kOpOri:
                source(rs);
                written |= bit(rt);
                return true;
            case kOpAddiu:
                if (rs != rt) return false;
                counters |= bit(rt);
                return true;
            case kOpCop0:
                if ((w & kMfc0CauseMask) != kMfc0Cause) return false;
                written |= bit(rt);
                polls = true;
                return true;
            default:
                return false;
        }
    };
    uint32_t w;
    for (uint32_t i = 0; i + 2 < n; ++i) {
        if (!word(i, &w) || !body(w)) return false;
    }
    if (!word(n - 2, &w)) return false;
    // Branch-and-link forms write r31 on every pass: not a poll loop.
    if ((w >> 26) == mips::kOpRegimm && (((w >> 16) & 31) & ~3u) == mips::kRiBltzal) return false;
    source((w >> 21) & 31);
    source((w >> 16) & 31);
    if (!word(n - 1, &w) || !body(w)) return false;  // the delay slot
    if (!polls) return false;
    if ((counters & (read | written)) & kNotR0) return false;
    return (carried & written & kNotR0) == 0;
}

}  // namespace

ZvIdleFast g_idle_fast[kIdleCacheSize];

bool zv_idle_verdict(uint32_t b, uint32_t t) {
    if (b - t >= kMaxSpan) return false;
    IdleEntry& e = entry(b);
    ZvIdleFast& fast = g_idle_fast[(b >> 2) & (kIdleCacheSize - 1)];
    bool known = e.b == b && e.t == t;
    if (known && !(e.watched && e.gen == g_code_gen)) {
        for (int i = 0; i < e.words_read && known; ++i) {
            uint32_t w;
            known = code_word(t + 4 * uint32_t(i), &w) && w == e.words[i];
        }
    }
    if (!known) {
        e.idle = analyse(b, t, e);
        e.watched = e.b == b && e.t == t;  // not emptied by the analysis
        for (int i = 0; i < e.words_read && e.watched; ++i) e.watched = watch(t + 4 * uint32_t(i));
    }
    e.gen = g_code_gen;
    fast.key = (e.watched && !e.idle) ? zv_idle_key(b, t) : kIdleNoKey;
    fast.gen = e.gen;
    return e.idle;
}

void zv_idle_detect(ZvCpu& cpu, uint32_t b, uint32_t t) {
    if (b - t >= kMaxSpan || cpu.cycles_left <= 0) return;
    // An interrupt taken at the next poll point ends the loop's spinning.
    uint64_t status = cpu.cp0[kCp0Status];
    if ((status & 7) == 1 && (status & cpu.cp0[kCp0Cause] & 0xFF00)) return;
    if (zv_rec_active() && zv_rec_lookup(t)) return;
    if (!zv_idle_verdict(b, t)) return;
    int64_t n = (b - t + 8) / 4;
    int64_t k = cpu.cycles_left / n;
    if (k <= 0) return;
    const IdleEntry& e = entry(b);
    for (uint32_t i = 0; i < uint32_t(n); ++i) {
        if (t + 4 * i == b) continue;
        uint32_t w = e.words[i];
        uint32_t r = (w >> 16) & 31;
        if (!is_counter(w) || r == 0) continue;
        uint32_t step = uint32_t(int32_t(int16_t(w))) * uint32_t(k);
        cpu.gpr[r] = sext32(uint32_t(cpu.gpr[r]) + step);
    }
    cpu.cycles_left -= k * n;
}
