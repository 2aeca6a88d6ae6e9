// Snapshots copy only the RAM pages the board ever filled: the rest of a
// fresh snapshot stays untouched (no memory, no page faults), yet it
// restores and mixes into a hash as the whole RAM would.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "tests/board/board_fixture.h"
#include "tests/board/test_host.h"

namespace {

// Pages of [p, p + n) that are in memory.
size_t resident_pages(const uint8_t* p, size_t n) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(p) + page - 1) & ~(page - 1), to = (uintptr_t(p) + n) & ~(page - 1);
    std::vector<unsigned char> in((to - from) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, in.data()) != 0) return ~size_t{0};
    size_t count = 0;
    for (unsigned char c : in) count += c & 1;
    return count;
}

size_t nonzero_pages(const std::vector<uint8_t>& ram) {
    size_t count = 0;
    for (size_t at = 0; at < ram.size(); at += 4096) {
        bool any = false;
        for (size_t i = at; i < at + 4096 && i < ram.size(); ++i) any |= ram[i] != 0;
        count += any;
    }
    return count;
}

// FNV mixing of both RAMs of the board as they stand, by 8-byte words.
uint64_t ram_hash(const Machine& m, uint64_t h) {
    for (const std::vector<uint8_t>* ram : {&m.ram1, &m.ram2}) {
        for (size_t i = 0; i < ram->size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, ram->data() + i, 8);
            h = (h ^ w) * 1099511628211ull;
        }
    }
    return h;
}

}  // namespace

TEST(SnapshotPages, OnlyFilledPagesAreTouched) {
    constexpr uint64_t kSeed = 14695981039346656037ull;
    TestHost host;
    auto m = std::make_unique<Machine>();
    host.m = m.get();
    std::string err;
    ASSERT_TRUE(m->init(cart_paths(false), &host, &err)) << err;
    host.script = [&](int, const uint16_t*, InputFrame&) {
        return m->frame >= 60 ? FrameAction::Quit : FrameAction::Continue;
    };
    m->run();

    const size_t used = nonzero_pages(m->ram2);
    ASSERT_LT(used, m->ram2.size() / 4096 / 4) << "the cartridge leaves most of its RAM zero";
    Machine::Snapshot a;
    m->snapshot(a);
    EXPECT_LE(resident_pages(a.ram2.data(), a.ram2.size()), used + 2);
    EXPECT_EQ(a.mix_ram(kSeed), ram_hash(*m, kSeed));
    const uint64_t hash_a = a.mix_ram(kSeed);

    // A page filled after the capture: restoring the snapshot clears it
    // again; a later capture into the same storage takes it.
    const size_t far = m->ram2.size() - 4096 * 3 + 17;
    ASSERT_EQ(m->ram2[far], 0);
    m->ram2[far] = 0x5A;
    m->ram1[100] ^= 0xFF;
    Machine::Snapshot b;
    m->snapshot(b);
    EXPECT_EQ(b.mix_ram(kSeed), ram_hash(*m, kSeed));
    EXPECT_NE(b.mix_ram(kSeed), a.mix_ram(kSeed));
    m->restore(a);
    EXPECT_EQ(m->ram2[far], 0);
    EXPECT_EQ(ram_hash(*m, kSeed), hash_a);
    m->ram2[far] = 0x77;
    m->snapshot(a);
    EXPECT_EQ(a.ram2[far], 0x77);
    EXPECT_EQ(a.mix_ram(kSeed), ram_hash(*m, kSeed));
    m->restore(b);
    EXPECT_EQ(m->ram2[far], 0x5A);
}
