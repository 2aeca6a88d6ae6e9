// Disk image probing, loading, sector access and the overlay file.
#include "board/disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "tests/board/disk_fixture.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/other_user.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;
using disk_fixture::image_bytes;
using disk_fixture::sector_bytes;
using test_files::read_bytes;
using test_files::write_file;

namespace {

// Exercises a disk whose image file is only read, while changed sectors live in a sorted in-memory
// overlay that can be saved to a file of its own. The tests build images and overlay files byte by
// byte in a temporary folder, open them through Disk, and compare sectors, counters, messages and
// the resulting files. Data goes from write into the overlay, then to disk either at once with
// flush_overlay or by queue_overlay, whose outcome wait_overlay reports. Failure cases lower the
// file-size limit or withdraw file modes around a call, then check that nothing already saved was
// lost.
class DiskTest : public test_files::TempDir {};

std::vector<uint8_t> text_bytes(const std::string& s) {
    // Iterators do not convert to uint8_t, so the braces pick the range constructor and copy the
    // characters. NULs inside the string survive, but a bare literal passed in still ends at its
    // first NUL.
    return {s.begin(), s.end()};
}

// A file of `size` bytes that starts with `head` (sparse beyond it).
void sparse_file(const std::string& path, const std::string& head, uint64_t size) {
    // The head goes in first because the resize only changes the length: growing adds zeros after
    // it, while a size below the head's length would cut it.
    write_file(path, text_bytes(head));
    fs::resize_file(path, size);
}

// One image to probe and the result due. When ok is false only the error text is compared, so
// offset and geometry are left at placeholder values.
struct ProbeCase {
    const char* name;
    std::string head;
    uint64_t size;
    bool ok;
    uint64_t offset;
    DiskGeometry geometry;
    std::string error;
};

TEST_F(DiskTest, ProbeFindsOffsetAndGeometry) {
    // The first size is exactly 419 * 13 * 47 * 512 bytes, and that geometry holds from there
    // upwards. Smaller raw images count whole cylinders of 16 * 63 * 512 = 516096 bytes: 100000000
    // gives 193, and one byte short of the first size gives 253. An AG line's length is the data
    // offset, so its cylinders are counted from the bytes after it when the line gives none: 11 +
    // 3 * 516096 bytes gives 3.
    const ProbeCase cases[] = {
        {"game image", "", 131076608, true, 0, {419, 13, 47}, ""},
        {"larger image", "", 131076608 + 512, true, 0, {419, 13, 47}, ""},
        {"smaller raw", "", 100000000, true, 0, {193, 16, 63}, ""},
        {"one byte short", "", 131076607, true, 0, {253, 16, 63}, ""},
        {"AG with geometry", "AG 100 16 63\nrest", 4096, true, 13, {100, 16, 63}, ""},
        {"AG with zero cylinders", "AG 0 16 63\n", 11 + 516096 * 3, true, 11, {3, 16, 63}, ""},
        {"AG unparsed", "AG x\n", 5 + 516096, true, 5, {1, 16, 63}, ""},
        {"AG without line end",
         "AG 1 2 3" + std::string(60, ' ') + "\n",
         200,
         false,
         0,
         {},
         "cabecera AG sin fin de línea"},
        {"compressed CHD",
         std::string("MComprHD\0\0\0\x7c", 12),  // the tag and its header length, NULs and all
         4096,
         false,
         0,
         {},
         // The commands that take it, on the file's own name.
         "es un CHD comprimido: conviértelo con 'zv_tool extract " + path("probe.img") + " " +
             path("probe.raw") + "' o impórtalo con 'zv_tool import " + path("probe.img") + "'"},
        {"two bytes", "AG", 2, true, 0, {0, 16, 63}, ""},
    };
    for (const ProbeCase& c : cases) {
        // The name is the same for all cases because the CHD message quotes it, along with the
        // .raw name derived from it. Each round replaces the file.
        std::string file = path("probe.img");
        sparse_file(file, c.head, c.size);
        // Values that no case expects for offset and geometry, so a probe that succeeds without
        // filling them in is noticed.
        uint64_t offset = 99, size = 0;
        DiskGeometry g{7, 7, 7};
        std::string err;
        EXPECT_EQ(Disk::probe(file, &offset, &g, &size, &err), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(offset, c.offset) << c.name;
            EXPECT_EQ(size, c.size) << c.name;
            EXPECT_EQ(g.cylinders, c.geometry.cylinders) << c.name;
            EXPECT_EQ(g.heads, c.geometry.heads) << c.name;
            EXPECT_EQ(g.sectors, c.geometry.sectors) << c.name;
            // Success must leave the caller's error string untouched, not just return true.
            EXPECT_TRUE(err.empty()) << c.name;
        } else {
            EXPECT_EQ(err, c.error) << c.name;
        }
    }
    std::string err;
    // Left without values on purpose: a failed probe is judged by its message alone, and these are
    // not read afterwards.
    uint64_t offset, size;
    DiskGeometry g;
    EXPECT_FALSE(Disk::probe(path("absent.img"), &offset, &g, &size, &err));
    EXPECT_EQ(err, "no se pudo abrir " + path("absent.img"));
}

TEST_F(DiskTest, OpenLoadsWholeSectorsAfterTheHeader) {
    // 5 * 512 + 256 = 2816 bytes, which is five and a half sectors.
    write_file(path("raw.img"), image_bytes(5, "", 256));
    Disk raw;
    std::string err;
    ASSERT_TRUE(raw.open(path("raw.img"), "", &err)) << err;
    EXPECT_EQ(raw.sector_count, 5u);  // the trailing half sector is ignored
    EXPECT_EQ(raw.data_offset, 0u);

    // The header line is 13 bytes long, so sector n starts at byte 13 + 512 * n, off any 512-byte
    // boundary of the file.
    write_file(path("ag.img"), image_bytes(4, "AG 100 16 63\n"));
    Disk ag;
    ASSERT_TRUE(ag.open(path("ag.img"), "", &err)) << err;
    EXPECT_EQ(ag.sector_count, 4u);
    EXPECT_EQ(ag.data_offset, 13u);
    EXPECT_EQ(ag.geometry.cylinders, 100u);

    // Both disks must give the same sectors although their data starts at different offsets. A
    // wrong offset would shift the LBA stored in each sector's first four bytes.
    for (Disk* d : {&raw, &ag}) {
        uint8_t buf[512];
        for (uint32_t lba = 0; lba < d->sector_count; ++lba) {
            ASSERT_TRUE(d->read(lba, buf));
            EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), sector_bytes(lba)) << lba;
        }
        // The sector count is itself the first address out of range. The refused write must leave
        // no trace, hence the empty overlay and the unchanged generation below.
        EXPECT_FALSE(d->read(d->sector_count, buf));
        EXPECT_FALSE(d->write(d->sector_count, buf));
        EXPECT_TRUE(d->overlay.empty());
        EXPECT_EQ(d->generation, 0u);
    }
}

TEST_F(DiskTest, LabelIsThePrintableTextOfSectorZero) {
    struct Case {
        // A std::string with an explicit length, since some cases carry a NUL that ends the label
        // before the text behind it.
        std::string sector0;
        const char* label;
    };
    // A run of line ends becomes one " | ", leading ones vanish, and a trailing one still leaves
    // its separator. Runs of spaces shrink to one and leading spaces go, but a trailing space
    // stays. Tabs and other unprintable bytes are dropped without counting as a space, so
    // "lead\tand" joins into "leadand".
    const Case cases[] = {
        {std::string("Zorvath Rampart\n\nL1.5\0junk", 26), "Zorvath Rampart | L1.5"},
        {"  lead\tand  double  \x01\xff spaces ", "leadand double spaces "},
        {"\nfirst\n", "first | "},
        {std::string("\0text", 5), ""},
    };
    for (const Case& c : cases) {
        // Two zeroed sectors, so text without a NUL of its own is ended by the padding after it.
        std::vector<uint8_t> img(1024, 0);
        std::memcpy(img.data(), c.sector0.data(), c.sector0.size());
        write_file(path("label.img"), img);
        Disk d;
        ASSERT_TRUE(d.open(path("label.img"), "", nullptr));
        EXPECT_EQ(d.label, c.label);
    }
    // An image without a single byte is no error: it opens as a disk of zero sectors, with no
    // sector zero to take a label from.
    write_file(path("empty.img"), std::vector<uint8_t>{});
    Disk d;
    ASSERT_TRUE(d.open(path("empty.img"), "", nullptr));
    EXPECT_EQ(d.sector_count, 0u);
    EXPECT_EQ(d.label, "");
}

// Overlay file bytes as the format defines them, built by hand.
std::vector<uint8_t> overlay_file(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records) {
    // Eight bytes of magic, then records of 4 + 512 = 516 bytes, so a file with n sectors is 8 +
    // 516 * n bytes long.
    std::vector<uint8_t> f = text_bytes("ZV1OVL01");
    for (const auto& [lba, bytes] : records) {
        // The sector number is stored lowest byte first: LBA 0x0102 becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(lba >> (8 * i)));
        // The length is not checked here; callers must pass exactly 512 bytes or the records after
        // it shift.
        f.insert(f.end(), bytes.begin(), bytes.end());
    }
    return f;
}

// A uniform sector never equals a patterned one, whose neighbouring bytes differ. Writing it over
// image data is therefore a real change, which matters because a write of identical bytes is not
// recorded.
std::vector<uint8_t> filled(uint8_t v) {
    return std::vector<uint8_t>(512, v);
}

TEST_F(DiskTest, WritesGoToTheOverlayAndFlushInSectorOrder) {
    write_file(path("d.img"), image_bytes(10));
    Disk d;
    ASSERT_TRUE(d.open(path("d.img"), path("d.ovl"), nullptr));
    EXPECT_TRUE(d.flush_overlay());  // clean: nothing written
    EXPECT_FALSE(fs::exists(path("d.ovl")));

    ASSERT_TRUE(d.write(7, filled(0x77).data()));
    ASSERT_TRUE(d.write(2, filled(0x22).data()));
    // The second write to sector 7 replaces the first, so the overlay holds two sectors while the
    // generation has counted three changes.
    ASSERT_TRUE(d.write(7, filled(0x78).data()));
    EXPECT_EQ(d.overlay.size(), 2u);
    EXPECT_EQ(d.generation, 3u);
    EXPECT_TRUE(d.dirty);
    uint8_t buf[512];
    ASSERT_TRUE(d.read(7, buf));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), filled(0x78));
    // Sector 3 was not written, so the read falls through to the image.
    ASSERT_TRUE(d.read(3, buf));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), sector_bytes(3));
    EXPECT_EQ(read_bytes(path("d.img")), image_bytes(10));  // the image is never touched

    ASSERT_TRUE(d.flush_overlay());
    EXPECT_FALSE(d.dirty);
    // Sector 2 comes before 7 although it was written later: records follow the overlay's key
    // order, not the order of writing.
    EXPECT_EQ(read_bytes(path("d.ovl")), overlay_file({{2, filled(0x22)}, {7, filled(0x78)}}));
    EXPECT_FALSE(fs::exists(path("d.ovl.tmp")));

    Disk again;
    ASSERT_TRUE(again.open(path("d.img"), path("d.ovl"), nullptr));
    EXPECT_EQ(again.overlay, d.overlay);
    // Sectors loaded from the file are already saved, so they count neither as unsaved nor as
    // changes.
    EXPECT_FALSE(again.dirty);
    EXPECT_EQ(again.generation, 0u);
}

TEST_F(DiskTest, OverlayFilesThatAreCutForeignOrOutOfRange) {
    write_file(path("d.img"), image_bytes(4));
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        // Sectors expected after the open. An empty map also means that the file must have been
        // moved aside, which the loop below relies on.
        std::map<uint32_t, std::vector<uint8_t>> loaded;
    };
    // Two records make 1040 bytes; without the last 100, the second is incomplete and must be
    // dropped while the first stays usable.
    std::vector<uint8_t> cut = overlay_file({{1, filled(1)}, {3, filled(3)}});
    cut.erase(cut.end() - 100, cut.end());
    std::vector<uint8_t> foreign = overlay_file({{1, filled(1)}});
    // Changes only the last character of the magic, so the intact record behind it must not be
    // loaded.
    foreign[7] = '2';
    const Case cases[] = {
        {"cut mid-record", cut, {{1, filled(1)}}},
        {"foreign magic", foreign, {}},
        {"short magic", text_bytes("ZV1O"), {}},
        {"later record wins", overlay_file({{2, filled(5)}, {2, filled(6)}}), {{2, filled(6)}}},
        {"past the end", overlay_file({{9, filled(9)}, {0, filled(4)}}), {{0, filled(4)}, {9, filled(9)}}},
    };
    for (const Case& c : cases) {
        write_file(path("d.ovl"), c.file);
        Disk d;
        // Capture spans just the open, and is ended before the assertion so that a failing case
        // does not leave stderr redirected.
        testing::internal::CaptureStderr();
        std::string err;
        bool opened = d.open(path("d.img"), path("d.ovl"), &err);
        std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened) << c.name << ": " << err;
        EXPECT_EQ(d.overlay, c.loaded) << c.name;
        if (c.loaded.empty()) {  // not an overlay: kept aside, never written over
            EXPECT_FALSE(fs::exists(path("d.ovl"))) << c.name;
            EXPECT_EQ(read_bytes(path("d.ovl.bad")), c.file) << c.name;
            EXPECT_NE(said.find(path("d.ovl")), std::string::npos) << said;
            EXPECT_NE(said.find(path("d.ovl.bad")), std::string::npos) << said;
            // Frees the plain .bad name for the next case; while it is taken, a file set aside
            // gets a numbered name instead.
            fs::remove(path("d.ovl.bad"));
        } else {
            EXPECT_EQ(said, "") << c.name;
        }
    }
    // A record past the end is kept and written back, but never read.
    Disk d;
    // Uses the overlay file left by the last case, with sectors 0 and 9 on an image of four
    // sectors. That case must therefore stay last.
    ASSERT_TRUE(d.open(path("d.img"), path("d.ovl"), nullptr));
    uint8_t buf[512];
    EXPECT_FALSE(d.read(9, buf));
    // Makes the overlay dirty, as otherwise the flush would write nothing and the kept record 9
    // would not be put to the test.
    ASSERT_TRUE(d.write(1, filled(1).data()));
    ASSERT_TRUE(d.flush_overlay());
    EXPECT_EQ(read_bytes(path("d.ovl")), overlay_file({{0, filled(4)}, {1, filled(1)}, {9, filled(9)}}));
}

TEST_F(DiskTest, MemoryOnlyOverlayNeverCreatesAFile) {
    write_file(path("d.img"), image_bytes(3));
    Disk d;
    ASSERT_TRUE(d.open(path("d.img"), "", nullptr));
    ASSERT_TRUE(d.write(1, filled(0xAB).data()));
    uint8_t buf[512];
    ASSERT_TRUE(d.read(1, buf));
    EXPECT_EQ(buf[100], 0xAB);
    // Having no overlay path is not a failure, so the flush returns true without saving.
    EXPECT_TRUE(d.flush_overlay());
    EXPECT_TRUE(d.dirty);  // still unsaved: there is nowhere to save it
    // The image is the single entry in the folder: no overlay, temporary or other file has
    // appeared.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(DiskTest, FailedFlushKeepsTheOldFileAndRetries) {
    write_file(path("d.img"), image_bytes(3));
    write_file(path("d.ovl"), overlay_file({{0, filled(1)}}));
    Disk d;
    ASSERT_TRUE(d.open(path("d.img"), path("d.ovl"), nullptr));
    ASSERT_TRUE(d.write(2, filled(2).data()));
    std::string err;
    {
        // Past a file-size limit, as on a full disk: the new file cannot be written.
        test_files::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(d.flush_overlay(&err));
    }
    EXPECT_FALSE(err.empty());
    // The flag must survive the failure, since it is what makes the later flush try again without
    // another sector write.
    EXPECT_TRUE(d.dirty);
    EXPECT_EQ(read_bytes(path("d.ovl")), overlay_file({{0, filled(1)}}));
    // A half-written temporary file must not stay behind after the failure.
    EXPECT_TRUE(test_files::temporaries(dir).empty());

    EXPECT_TRUE(d.flush_overlay());
    EXPECT_FALSE(d.dirty);
    EXPECT_EQ(read_bytes(path("d.ovl")), overlay_file({{0, filled(1)}, {2, filled(2)}}));
}

TEST_F(DiskTest, DamagedOverlayIsKeptAsideUnderAFreeName) {
    // One flipped bit in the magic: the file is not read, and not lost.
    write_file(path("d.img"), image_bytes(4));
    std::vector<uint8_t> earlier = text_bytes("an earlier damaged file");
    // Takes the plain name beforehand, so the two rounds have to move on to d.ovl.1.bad and
    // d.ovl.2.bad.
    write_file(path("d.ovl.bad"), earlier);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> damaged = overlay_file({{1, filled(uint8_t(round))}});
        // The third magic character changes from '1' (0x31) to '0' (0x30); the record after it
        // remains whole.
        damaged[2] ^= 0x01;
        write_file(path("d.ovl"), damaged);
        Disk d;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(d.open(path("d.img"), path("d.ovl"), nullptr));
        std::string said = testing::internal::GetCapturedStderr();
        std::string aside = (dir / ("d.ovl." + std::to_string(round) + ".bad")).string();
        EXPECT_TRUE(d.overlay.empty());
        EXPECT_EQ(read_bytes(aside), damaged);
        EXPECT_EQ(said.rfind("[disk] ", 0), 0u) << said;
        // The space matters: the name set aside also begins with the overlay's path, and would
        // satisfy the search without it.
        EXPECT_NE(said.find(path("d.ovl") + " "), std::string::npos) << said;
        EXPECT_NE(said.find(aside), std::string::npos) << said;
        // The disk stays usable after the move, and its next flush creates a fresh overlay holding
        // just the new sector.
        ASSERT_TRUE(d.write(2, filled(0x22).data()));
        ASSERT_TRUE(d.flush_overlay());
        EXPECT_EQ(read_bytes(path("d.ovl")), overlay_file({{2, filled(0x22)}}));
        EXPECT_EQ(read_bytes(path("d.ovl.bad")), earlier);
    }
    EXPECT_EQ(read_bytes(path("d.ovl.1.bad"))[2], uint8_t('1' ^ 0x01));
}

TEST_F(DiskTest, OverlayPathsThatCannotBeKeptFailTheOpen) {
    write_file(path("d.img"), image_bytes(4));
    fs::create_directories(dir / "folder.ovl");
    struct Case {
        const char* name;
        std::string overlay;
        std::string says;
        bool by_modes;  // refused by a file mode, which root passes over
    };
    fs::create_directories(dir / "locked");
    // Read and execute without write: the folder can be entered and listed, but no file can be
    // created in it.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // The content is written before the modes are taken away, and is compared again at the end to
    // show that the refused open did not alter it.
    write_file(path("unreadable.ovl"), overlay_file({{1, filled(1)}}));
    fs::permissions(path("unreadable.ovl"), fs::perms::none);
    const Case cases[] = {
        {"a folder", path("folder.ovl"), "es una carpeta", false},
        {"in a missing folder", path("missing/d.ovl"),
         "no se pueden guardar las escrituras del disco en " + path("missing/d.ovl") +
             ": no existe el archivo o la carpeta",
         false},
        {"in a file", path("d.img/d.ovl"),
         "no se pueden guardar las escrituras del disco en " + path("d.img/d.ovl") + ": no es una carpeta",
         false},
        {"in a read-only folder", path("locked/d.ovl"),
         "no se pueden guardar las escrituras del disco en " + path("locked/d.ovl") + ": permiso denegado",
         true},
        {"unreadable", path("unreadable.ovl"), "no se pudo leer", true},
    };
    // "" when the open fails as it should, else what went wrong.
    const auto refused = [&](const Case& c) -> std::string {
        Disk d;
        std::string err;
        if (d.open(path("d.img"), c.overlay, &err)) return "opened";
        // The message must give the reason and name the overlay path; otherwise the whole message
        // is returned to show what was said.
        if (err.find(c.says) == std::string::npos || err.find(c.overlay) == std::string::npos) return err;
        // A refusal over the overlay must not leave a half-opened disk, even though the image
        // itself is good.
        return d.sector_count == 0 ? "" : "sectors left after: " + err;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.by_modes) {
            EXPECT_EQ(refused(c), "");
            continue;
        }
        // The callback's result is a number, so an empty reason becomes 0 and any other is printed
        // to stderr before returning 1.
        EXPECT_EQ(test_files::bound_by_modes([&] {
                      const std::string why = refused(c);
                      if (why.empty()) return 0;
                      std::fprintf(stderr, "%s\n", why.c_str());
                      return 1;
                  }),
                  0);
    }
    // Modes are given back before the checks, because the file could not be read and the folder's
    // entries could not be removed without them.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    fs::permissions(path("unreadable.ovl"), fs::perms::owner_all);
    EXPECT_EQ(read_bytes(path("unreadable.ovl")), overlay_file({{1, filled(1)}}));
    EXPECT_FALSE(fs::exists(path("d.ovl.tmp")));
}

TEST_F(DiskTest, QueuedOverlayIsWrittenInOrderAndWaitedFor) {
    write_file(path("d.img"), image_bytes(64));
    {
        // The inner block ends the disk's life with a write still queued, which is what the
        // reopening below depends on.
        Disk d;
        ASSERT_TRUE(d.open(path("d.img"), path("d.ovl"), nullptr));
        // Many handovers in a row: the file ends with the last one.
        for (uint32_t lba = 0; lba < 64; ++lba) {
            ASSERT_TRUE(d.write(lba, filled(uint8_t(lba)).data()));
            d.queue_overlay();
            // Handing the overlay over clears the flag at once, before the write is known to have
            // succeeded.
            EXPECT_FALSE(d.dirty);
        }
        // A copy, because the next open replaces the overlay of this same disk.
        std::map<uint32_t, std::vector<uint8_t>> all = d.overlay;
        // Opening the file again waits for the writer first.
        ASSERT_TRUE(d.open(path("d.img"), path("d.ovl"), nullptr));
        EXPECT_EQ(d.overlay, all);
        // A queued file is complete once the disk is gone.
        ASSERT_TRUE(d.write(3, filled(0xEE).data()));
        d.queue_overlay();
    }
    Disk again;
    ASSERT_TRUE(again.open(path("d.img"), path("d.ovl"), nullptr));
    // Still 64 and not 65: the last write replaced sector 3, which was already there.
    EXPECT_EQ(again.overlay.size(), 64u);
    EXPECT_EQ(again.overlay[3], filled(0xEE));
    EXPECT_EQ(again.overlay[63], filled(63));
    EXPECT_FALSE(fs::exists(path("d.ovl.tmp")));
}

TEST_F(DiskTest, FailedQueuedWriteIsRetriedByTheNextHandover) {
    write_file(path("d.img"), image_bytes(3));
    Disk d;
    ASSERT_TRUE(d.open(path("d.img"), path("d.ovl"), nullptr));
    ASSERT_TRUE(d.write(1, filled(1).data()));
    testing::internal::CaptureStderr();
    std::string err;
    {
        test_files::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.set());
        d.queue_overlay();
        // The wait stays inside the block so that the limit still holds while the queued write is
        // carried out.
        EXPECT_FALSE(d.wait_overlay(&err));
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(said.rfind("[disk] ", 0), 0u) << said;
    // There was no overlay file before, and the failed write must not leave a partial one under
    // the final name.
    EXPECT_FALSE(fs::exists(path("d.ovl")));
    d.queue_overlay();  // nothing new, but the file lags behind
    EXPECT_TRUE(d.wait_overlay());
    EXPECT_EQ(read_bytes(path("d.ovl")), overlay_file({{1, filled(1)}}));
}

// Failures come in episodes, each told once: one "[disk]" line and one step
// of the count, however many writes fail in a row.
TEST_F(DiskTest, FailedWritesCountAsOneEpisodeUntilOneSucceeds) {
    write_file(path("d.img"), image_bytes(8));
    Disk d;
    ASSERT_TRUE(d.open(path("d.img"), path("d.ovl"), nullptr));
    EXPECT_EQ(d.overlay_failures(), 0u);
    const struct {
        bool blocked;  // the new file cannot be written (past a file-size limit)
        // The running total after the step, whereas lines counts just what that step printed. A
        // success does not lower the total; it only lets the next failure start a new episode.
        uint64_t episodes;
        int lines;
    } steps[] = {{true, 1, 1}, {true, 1, 0}, {true, 1, 0}, {false, 1, 0}, {false, 1, 0}, {true, 2, 1}};
    uint8_t lba = 0;
    for (const auto& st : steps) {
        SCOPED_TRACE(int(lba));
        // A different sector each step, so there is always something new to hand over.
        ASSERT_TRUE(d.write(lba, filled(lba).data()));
        testing::internal::CaptureStderr();
        {
            // Optional, so the limit exists in blocked steps only and is gone at the end of the
            // block, before the next step.
            std::optional<test_files::FileSizeLimit> limit;
            if (st.blocked) limit.emplace(100);
            d.queue_overlay();
            EXPECT_EQ(d.wait_overlay(), !st.blocked);
        }
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.overlay_failures(), st.episodes);
        int lines = 0;
        for (size_t at = said.find("[disk] "); at != std::string::npos; at = said.find("[disk] ", at + 1))
            ++lines;
        EXPECT_EQ(lines, st.lines) << said;
        ++lba;
    }
    // The fifth step was the last to succeed, with sectors 0 to 4 in the overlay: 2588 bytes. The
    // sixth failed and left that file in place.
    EXPECT_EQ(read_bytes(path("d.ovl")).size(), 8 + 5 * 516u);  // the file of the last good write
}

// The final flush of a run is an attempt of its own: a write handed over
// earlier that failed (here past the file-size limit, as on a full disk)
// is written again.
TEST_F(DiskTest, FlushWritesAgainWhenTheWriteItWaitedForFailed) {
    write_file(path("d.img"), image_bytes(3));
    Disk d;
    ASSERT_TRUE(d.open(path("d.img"), path("d.ovl"), nullptr));
    ASSERT_TRUE(d.write(1, filled(1).data()));
    testing::internal::CaptureStderr();
    {
        test_files::FileSizeLimit limit(100);
        ASSERT_TRUE(limit.set());
        d.queue_overlay();
        EXPECT_FALSE(d.wait_overlay());
    }
    std::string err;
    // No sector has been written since the failed handover, so the flush has to notice by itself
    // that the file is behind.
    EXPECT_TRUE(d.flush_overlay(&err)) << err;
    testing::internal::GetCapturedStderr();
    // The retry succeeded, so it ends the episode without adding to the count.
    EXPECT_EQ(d.overlay_failures(), 1u);
    EXPECT_FALSE(d.dirty);
    EXPECT_EQ(read_bytes(path("d.ovl")), overlay_file({{1, filled(1)}}));
    EXPECT_TRUE(test_files::temporaries(dir).empty());
}

// Opening a disk writes nothing beside its overlay file (a link planted at
// the plain temporary name is left alone, as is the file it names, then and
// when the overlay is written), and
// sectors written with the bytes they already hold, from the overlay or
// from the image, leave nothing to write.
TEST_F(DiskTest, NothingIsWrittenWhenNothingChanged) {
    write_file(path("d.img"), image_bytes(4));
    write_file(path("d.ovl"), overlay_file({{1, filled(1)}}));
    write_file(path("elsewhere"), text_bytes("precious"));
    fs::create_symlink(path("elsewhere"), path("d.ovl.tmp"));
    // Comparing inodes reveals even a rewrite with the same bytes, which comparing contents would
    // miss.
    auto inode = [&] {
        struct stat st {};
        ::stat(path("d.ovl").c_str(), &st);
        return st.st_ino;
    };
    const auto written_as = inode();  // a write makes a new file
    Disk d;
    ASSERT_TRUE(d.open(path("d.img"), path("d.ovl"), nullptr));
    EXPECT_EQ(read_bytes(path("elsewhere")), text_bytes("precious"));
    EXPECT_TRUE(fs::is_symlink(path("d.ovl.tmp")));

    // Sector 1 matches the overlay and sector 2 matches the image. Both writes succeed, yet sector
    // 2 gains no overlay entry.
    ASSERT_TRUE(d.write(1, filled(1).data()));
    ASSERT_TRUE(d.write(2, sector_bytes(2).data()));
    EXPECT_FALSE(d.dirty);
    EXPECT_EQ(d.generation, 0u);
    EXPECT_EQ(d.overlay.size(), 1u);
    ASSERT_TRUE(d.flush_overlay());
    EXPECT_EQ(inode(), written_as);
    EXPECT_TRUE(fs::is_symlink(path("d.ovl.tmp")));

    // A real change is written to a new file; the link's file stays as it was.
    ASSERT_TRUE(d.write(2, filled(2).data()));
    EXPECT_TRUE(d.dirty);
    ASSERT_TRUE(d.flush_overlay());
    EXPECT_EQ(read_bytes(path("d.ovl")), overlay_file({{1, filled(1)}, {2, filled(2)}}));
    EXPECT_EQ(read_bytes(path("elsewhere")), text_bytes("precious"));
    // The link is neither followed nor replaced, so the temporary file must have used another
    // name.
    EXPECT_TRUE(fs::is_symlink(path("d.ovl.tmp")));
}

TEST_F(DiskTest, RefusedImagesLeaveTheDiskAsItWas) {
    write_file(path("good.img"), image_bytes(2));
    Disk d;
    ASSERT_TRUE(d.open(path("good.img"), "", nullptr));

    // Larger than the board can address: refused before any allocation.
    sparse_file(path("huge.img"), "", Disk::kMaxDataBytes + 512);
    std::string err;
    EXPECT_FALSE(d.open(path("huge.img"), "", &err));
    EXPECT_NE(err.find("demasiado grande"), std::string::npos) << err;

    // The eight-character tag is enough to be refused; here zeros follow it in place of a header
    // length.
    sparse_file(path("chd.img"), "MComprHD", 4096);
    EXPECT_FALSE(d.open(path("chd.img"), "", &err));
    EXPECT_EQ(err.rfind("es un CHD comprimido", 0), 0u);
    EXPECT_FALSE(d.open(path("absent.img"), "", &err));
    EXPECT_EQ(err, "no se pudo abrir " + path("absent.img"));

    // After three refused opens the same object still serves the first image, so an image must be
    // accepted before the current one is given up.
    EXPECT_EQ(d.sector_count, 2u);
    uint8_t buf[512];
    ASSERT_TRUE(d.read(1, buf));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 512), sector_bytes(1));
}

}  // namespace
