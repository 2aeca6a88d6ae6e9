/*
 * Checks the tables of known ROMs and disks: a look-up must return the address of the table entry
 * itself, the sound tables must share one order, and part labels must follow the current language.
 * The label test switches that language, so a guard puts it back when the test ends.
 */
#include "gamedata/known.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

struct LangGuard {
    Lang saved = language();
    ~LangGuard() { set_language(saved); }
};

TEST(Known, Lookups) {
    const KnownRom* r = find_rom_by_crc(0x7b65ca3d);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, &kRoms[0]);
    EXPECT_STREQ(r->label, "L1.5d");
    EXPECT_TRUE(r->tested);
    EXPECT_EQ(find_rom_by_crc(0x0577bb60), &kRoms[12]);
    EXPECT_EQ(find_rom_by_crc(0), nullptr);
    for (size_t i = 0; i < 13; ++i) EXPECT_EQ(find_rom_by_crc(kRoms[i].crc), &kRoms[i]);

    std::string d = kDisks[0].sha1;
    EXPECT_EQ(find_disk_by_sha1(d), &kDisks[0]);
    EXPECT_EQ(find_disk_by_sha1(kDisks[1].sha1), &kDisks[1]);
    std::string upper = d;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    // The match is on the exact text: capitals, 39 digits and 41 digits must each find nothing.
    EXPECT_EQ(find_disk_by_sha1(upper), nullptr);
    EXPECT_EQ(find_disk_by_sha1(d.substr(0, 39)), nullptr);
    EXPECT_EQ(find_disk_by_sha1(d + "0"), nullptr);
}

TEST(Known, SoundTablesInBoardOrder) {
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(static_cast<uint32_t>(kSoundPartsList[i]), uint32_t(i + 1));
        EXPECT_EQ(std::string(part_file(kSoundPartsList[i])), std::string(kSoundKeys[i]) + ".bin");
        // The sound ROMs fill entries 5 to 12 of kRoms, so i = 7 lands on kRoms[12].
        EXPECT_EQ(kRoms[5 + i].part, kSoundPartsList[i]);
    }
    EXPECT_STREQ(part_file(Part::u98), "u98.bin");
}

TEST(Known, LabelsFollowTheLanguage) {
    LangGuard g;
    set_language(Lang::en);
    EXPECT_EQ(part_label(Part::u98), "Program (U98)");
    EXPECT_EQ(part_label(Part::u36), "Sound U36");
    EXPECT_EQ(part_label(Part::u33), "Sound U33");
    set_language(Lang::es);
    EXPECT_EQ(part_label(Part::u36), "Sonido U36");
    EXPECT_EQ(part_label(Part::u98), tr(S{137}));
}

}  // namespace
