// The content fingerprint and the operator zone that online peers compare
// and hand over: which disk bytes count, and zones of the wrong size.
#include "board/content_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/disk.h"
#include "tests/board/disk_fixture.h"

namespace {

// A disk held in memory only (no overlay file) of `sectors` patterned sectors.
void fill(Disk& d, uint32_t sectors) {
    d.data = disk_fixture::image_bytes(sectors);
    d.sector_count = sectors;
}

TEST(ContentHash, KnownValue) {
    // FNV-1a 64 over "abc" and four zero tail bytes from the offset basis
    // XOR 1, worked out by hand (Python) from the FNV definition.
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(content_hash_of(abc, {}, {}, 1, 0, nullptr), 0x9702CFC65930A6ACull);
    EXPECT_EQ(content_hash_of(abc, {}, {}, 1, 0, ""), 0x9702CFC65930A6ACull);  // no bytes to mix
    EXPECT_NE(content_hash_of(abc, {}, {}, 1, 0, "x"), content_hash_of(abc, {}, {}, 1, 0, nullptr));
    EXPECT_NE(content_hash_of(abc, {}, {}, 1, 1, nullptr), content_hash_of(abc, {}, {}, 1, 0, nullptr));
}

TEST(ContentHash, OperatorZoneIsLeftOutOfTheDisk) {
    std::vector<uint8_t> disk = disk_fixture::image_bytes(24);
    const uint64_t base = content_hash_of({}, disk, {}, 0, 0, nullptr);
    struct Case {
        uint32_t sector;
        bool counts;
    } cases[] = {{0, true}, {1, true}, {2, false}, {10, false}, {18, false}, {19, true}, {23, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> changed = disk;
        changed[c.sector * 512 + 300] ^= 0x40;
        EXPECT_EQ(content_hash_of({}, changed, {}, 0, 0, nullptr) != base, c.counts) << "sector " << c.sector;
    }
}

TEST(OperatorBlob, CopiesBetweenDisksAndRefusesOtherSizes) {
    Disk a, b;
    fill(a, 24);
    fill(b, 24);
    std::vector<uint8_t> zone = operator_blob(a);
    ASSERT_EQ(zone.size(), 8704u);
    EXPECT_EQ(zone[0], 2);  // sector 2 starts the zone (the fixture's LBA stamp)

    for (size_t n : {size_t{8703}, size_t{8705}, size_t{0}}) {
        const uint64_t gen = b.generation;
        EXPECT_FALSE(apply_operator_blob(b, std::vector<uint8_t>(n, 0x5A))) << n;
        EXPECT_TRUE(b.overlay.empty()) << n;
        EXPECT_EQ(b.generation, gen) << n;
    }
    for (uint8_t& v : zone) v ^= 0xFF;  // a zone that differs from b's own
    const uint64_t gen = b.generation;
    ASSERT_TRUE(apply_operator_blob(b, zone));
    EXPECT_EQ(b.generation, gen + 17);
    EXPECT_EQ(operator_blob(b), zone);
    EXPECT_EQ(b.overlay.size(), 17u);
    EXPECT_EQ(b.overlay.count(1) + b.overlay.count(19), 0u);
}

TEST(OperatorBlob, ShortDiskReadsAsZerosAndStopsAtTheFirstFailedWrite) {
    Disk d;
    fill(d, 5);  // sectors 0..4: the zone's sectors 5..18 are missing
    std::vector<uint8_t> zone = operator_blob(d);
    ASSERT_EQ(zone.size(), 8704u);
    EXPECT_EQ(zone[0], 2);
    EXPECT_EQ(zone[3 * 512], 0);  // sector 5
    EXPECT_FALSE(apply_operator_blob(d, std::vector<uint8_t>(8704, 0x77)));
    EXPECT_EQ(d.overlay.size(), 3u);  // sectors 2..4 stay written
}

}  // namespace
