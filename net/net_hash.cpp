// Build identity, state hashes of final frames and the desync report.
#include <cstdio>

#include "board/content_hash.h"
#include "net/net_session.h"

int net_protocol_version() {
    return Packet::kVersion;
}

// The separator keeps the two texts apart: version "1" with commit "23" is mixed as "1|23",
// version "12" with commit "3" as "12|3".
uint64_t net_build_id(uint64_t content_hash, const char* version, const char* commit) {
    uint64_t h = kFnvOffset ^ content_hash;
    for (const char* c = version; *c; ++c) h = fnv_mix(h, uint8_t(*c));
    h = fnv_mix(h, uint8_t('|'));
    for (const char* c = commit; *c; ++c) h = fnv_mix(h, uint8_t(*c));
    return h;
}

// The hash depends on the mixing order, so both sides must use the same one. The program counter
// goes in as four bytes, lowest first.
uint64_t hash_snapshot(const Machine::Snapshot& s) {
    uint64_t h = kFnvOffset;
    h = s.mix_ram(h);
    for (uint64_t r : s.cpu.gpr) h = fnv_mix(h, r);
    for (int i = 0; i < 4; ++i) h = fnv_mix(h, (uint32_t(s.cpu.pc) >> (8 * i)) & 0xFF);
    h = fnv_mix_range(h, s.dcs);
    return h;
}

void NetSession::check_hashes(uint64_t f) {
    const uint64_t v = verified;
    // Looks back at most 15 frames and not before next_check: with v = 100 and next_check = 90 it
    // starts at 90, not 85. The test on v keeps the unsigned subtraction from wrapping.
    uint64_t from = std::max(v >= 15 ? v - 15 : 0, next_check);
    if (next_check <= v && from <= f) {
        for (uint64_t i = from; i <= v && i <= f; ++i) {
            const Machine::Snapshot& s = snaps[i & (kSnaps - 1)];
            // The ring reuses its slots, so a snapshot counts only if it still carries this frame
            // number.
            if (i % kHashEvery != 0 || s.frame != i) continue;
            uint64_t h = hash_snapshot(s);
            hash_ring[(i / kHashEvery) & (kHashRing - 1)] = {int64_t(i), h};
            own_hash = {int64_t(i), h};
            if (i % (10 * kHashEvery) == 0)
                std::fprintf(stderr, "[net] hash confirmado frame %llu = %016llx\n",
                             static_cast<unsigned long long>(i), static_cast<unsigned long long>(h));
        }
    }
    next_check = v + 1;

    const int64_t p = peer_hash.frame;
    if (p < 0 || desync_frame >= 0) return;
    const HashEntry& mine = hash_ring[uint64_t(p / kHashEvery) & (kHashRing - 1)];
    // Our entry for that frame is not there yet or has been overwritten: no verdict on this call.
    if (mine.frame != p) return;
    if (mine.hash == peer_hash.hash) {
        last_match = std::max(last_match, uint64_t(p));
        return;
    }
    // Setting this stops later comparisons, so the first differing frame found is kept and
    // reported once.
    desync_frame = p;
    std::fprintf(stderr, "[net] ¡DESINCRONIZACIÓN! en el frame %llu (hash %016llx vs %016llx)\n",
                 static_cast<unsigned long long>(p), static_cast<unsigned long long>(mine.hash),
                 static_cast<unsigned long long>(peer_hash.hash));
    hooks.status("DESINCRONIZADO: la partida ya no es la misma en los dos equipos");
}
