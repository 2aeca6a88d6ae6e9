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
    m->ram_written_outside();
    Machine::Snapshot b;
    m->snapshot(b);
    EXPECT_EQ(b.mix_ram(kSeed), ram_hash(*m, kSeed));
    EXPECT_NE(b.mix_ram(kSeed), a.mix_ram(kSeed));
    m->restore(a);
    EXPECT_EQ(m->ram2[far], 0);
    EXPECT_EQ(ram_hash(*m, kSeed), hash_a);
    m->ram2[far] = 0x77;
    m->ram_written_outside();
    m->snapshot(a);
    EXPECT_EQ(a.ram2[far], 0x77);
    EXPECT_EQ(a.mix_ram(kSeed), ram_hash(*m, kSeed));
    m->restore(b);
    EXPECT_EQ(m->ram2[far], 0x5A);
}

// Captures into reused snapshots copy only what the board wrote since each
// was filled, restores put back only what it wrote since each was taken:
// both must give the bytes a full copy gives, through a ring of captures
// and restores as online play makes them.
TEST(SnapshotPages, RingOfCapturesAndRestoresMatchesFullCopies) {
    TestHost host;
    auto m = std::make_unique<Machine>();
    host.m = m.get();
    std::string err;
    ASSERT_TRUE(m->init(cart_paths(false), &host, &err)) << err;
    Machine::Snapshot ring[5];
    std::vector<std::vector<uint8_t>> taken1(5), taken2(5);
    int restores = 0, checked = 0;
    auto same_ram = [&](const Machine::Snapshot& s) {
        return std::memcmp(s.ram1.data(), m->ram1.data(), m->ram1.size()) == 0 &&
               std::memcmp(s.ram2.data(), m->ram2.data(), m->ram2.size()) == 0;
    };
    host.script = [&](int n, const uint16_t*, InputFrame&) {
        if (n >= 90) return FrameAction::Quit;
        const int k = int(m->frame % 5);
        // After a restore the board stands where the snapshot was taken.
        if (restores && m->frame > 0 && taken1[k].size() && ring[k].frame == m->frame) {
            EXPECT_EQ(std::memcmp(taken1[k].data(), m->ram1.data(), m->ram1.size()), 0) << n;
            EXPECT_EQ(std::memcmp(taken2[k].data(), m->ram2.data(), m->ram2.size()), 0) << n;
            ++checked;
        }
        m->snapshot(ring[k]);
        EXPECT_TRUE(same_ram(ring[k])) << "capture at frame " << m->frame;
        taken1[k] = m->ram1;
        taken2[k] = m->ram2;
        if (n % 9 == 8) {
            // Back 3 frames (a slot filled several captures ago).
            const int back = int((m->frame - 3) % 5);
            m->pending_snapshot = &ring[back];
            ++restores;
            return FrameAction::RestoreSnapshot;
        }
        return FrameAction::Continue;
    };
    m->run();
    EXPECT_GE(restores, 9);
    EXPECT_GE(checked, 9);
}
