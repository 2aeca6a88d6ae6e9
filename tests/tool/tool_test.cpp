// zv_tool run as a program on generated images, checked against od, tail,
// cmp, GNU objdump and the exact texts of its listings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <set>

#include "tests/common/small_fs.h"
#include "tests/gamedata/install_fixtures.h"
#include "tests/tool/tool_run.h"

namespace fs = std::filesystem;
using fx::q;

namespace {

// A small image whose every sector names itself, with sector 0 as label.
void small_image(const fs::path& p, uint32_t sectors, const std::string& prefix = "") {
    // The widening to size_t comes before the multiplication, so the byte count is not worked out
    // in 32 bits. Bytes that nothing below overwrites stay zero.
    std::string data(size_t{sectors} * 512, '\0');
    // The '\0' is added as a char because a literal would end at it. The info test relies on this
    // text: its label stops at the zero byte, so the bytes after it must not show, and the two
    // newlines together come out as one " | ".
    std::string head = std::string("Zorvath Rampart\n\nL1.5") + '\0' + "\x01\x02\xff tail";
    data.replace(0, head.size(), head);
    for (uint32_t s = 1; s < sectors; s++) {
        // 0x7f and 0x80 lie just past the printable range and '~' is its last character, so a dump
        // of this text tests both sides of that edge: sector 200 reads "LBA 200 ..~ ".
        std::string t = "LBA " + std::to_string(s) + " \x7f\x80~ ";
        // Only whole copies of the text are laid down, so no name spills into the next sector and
        // the image keeps its size. For sector 200 the text is 12 bytes: 42 copies fill 504 bytes
        // and the last 8 stay zero.
        for (size_t k = 0; k + t.size() <= 512; k += t.size()) data.replace(size_t{s} * 512 + k, t.size(), t);
    }
    fx::write_file(p, prefix + data);
}

}  // namespace

// The usage, an unknown command, a missing argument (named with the
// command's usage line) and files that cannot be opened. Bad numbers and
// sectors past the disk are in the command-line table of both programs
// (tests/frontend/command_lines_test.cpp).
TEST(ToolArgs, UsageAndUnknownCommands) {
    const std::string usage =
        "uso:\n  zv_tool verify <carpeta>\n  zv_tool info <imagen>\n  zv_tool extract <imagen> <out.raw>\n"
        "  zv_tool disasm <archivo> <base_hex> [inicio_hex] [n]\n  zv_tool sector <imagen> <lba> [n]\n"
        "  zv_tool import <carpeta|zip|chd|img>... [--data <carpeta>]\n"
        "  zv_tool diskdiff <a> <b> [--ranges-only]   (img, raw, chd o carpeta de datos)\n";
    const std::string import_usage = "uso: zv_tool import <carpeta|zip|chd|img>... [--data <carpeta>]\n";
    const std::string sector_usage = "uso: zv_tool sector <imagen> <lba> [n]\n";
    const std::string disasm_usage = "uso: zv_tool disasm <archivo> <base_hex> [inicio_hex] [n]\n";
    // The args are shell text, which is why '' can pass an empty argument. Since out defaults to
    // empty, each failing case also checks that nothing reached standard output. The usage text
    // goes to standard output with code 0 when it is asked for, and to standard error with code 1
    // when the command is absent or unknown.
    struct Case {
        std::string args;
        int code;
        std::string err;
        std::string out = "";
    } cases[] = {
        {"", 1, usage},
        {"--help", 0, "", usage},
        {"-h", 0, "", usage},
        {"info", 1, "info: falta <imagen>\nuso: zv_tool info <imagen>\n"},
        {"verify", 1, "verify: falta <carpeta>\nuso: zv_tool verify <carpeta>\n"},
        {"import", 1, "import: falta <carpeta|zip|chd|img>...\n" + import_usage},
        {"extract", 1, "extract: falta <imagen>\nuso: zv_tool extract <imagen> <out.raw>\n"},
        {"extract img", 1, "extract: falta <out.raw>\nuso: zv_tool extract <imagen> <out.raw>\n"},
        {"sector img", 1, "sector: falta <lba>\n" + sector_usage},
        {"disasm file", 1, "disasm: falta <base_hex>\n" + disasm_usage},
        {"diskdiff a", 1,
         "diskdiff: falta <b>\nuso: zv_tool diskdiff <a> <b> [--ranges-only]   (img, raw, chd o carpeta de "
         "datos)\n"},
        {"bogus x", 1, "comando desconocido: bogus\n" + usage},
        {"INFO x", 1, "comando desconocido: INFO\n" + usage},
        {"import --data d", 1, import_usage},
        {"import a.zip --data", 1, "import: falta <carpeta> tras --data\n" + import_usage},
        {"import a.zip --data ''", 1, "import: falta <carpeta> tras --data\n" + import_usage},
        {"import --data '' a.zip", 1, "import: falta <carpeta> tras --data\n" + import_usage},
        {"info no_such.img", 1, "no se pudo abrir no_such.img\n"},
        {"sector no_such.img 0", 1, "no se pudo abrir no_such.img\n"},
        {"extract no_such.img out.raw", 1, "no se pudo abrir no_such.img\n"},
        {"disasm no_such.bin 0", 1, "no se pudo leer no_such.bin\n"},
        {"diskdiff no_such.img other.img", 1, "no se pudo abrir no_such.img\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fx::Result r = tool(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
    }
}

// A folder where a file is read: said to be one, whatever the command. A
// pipe or a device likewise, at once (a read from a pipe would wait for a
// writer for ever, one from a device would never end).
TEST(ToolArgs, FolderGivenAsAFile) {
    fs::path d = fx::fresh_dir("tool_folder");
    const std::string folder = d.string();
    const std::string said = folder + " es una carpeta, no un archivo\n";
    // diskdiff is left out of this list because it accepts a folder, as its usage line says; the
    // pipe and device loop below does include it.
    for (const std::string& args : {"disasm " + q(d) + " 0", "info " + q(d), "sector " + q(d) + " 0",
                                    "extract " + q(d) + " " + q(d / "out.raw")}) {
        SCOPED_TRACE(args);
        fx::Result r = tool(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, said);
        EXPECT_EQ(r.out, "");
    }
    fs::path pipe = d / "pipe";
    // An assertion, because without the pipe the commands below would fail for another reason, a
    // missing file, and the messages compared would be the wrong ones.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const fs::path& p : {pipe, fs::path("/dev/zero")}) {
        for (const std::string& args :
             {"disasm " + q(p) + " 0", "info " + q(p), "sector " + q(p) + " 0",
              "extract " + q(p) + " " + q(d / "out.raw"), "diskdiff " + q(p) + " " + q(p)}) {
            SCOPED_TRACE(args);
            // The time limit goes in front of the program through tool's env argument. A command
            // that blocks on the pipe or reads the device without end is killed, and the exit code
            // check then fails instead of the whole test run hanging.
            fx::Result r = tool(args, "timeout -s KILL 120 ");
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, p.string() + " no es un archivo normal\n");
            EXPECT_EQ(r.out, "");
        }
    }
    // import reports a bad source as a warning on standard output, not on standard error like the
    // commands above. The line is searched for, so the rest of import's output is free to change.
    fx::Result r = tool("import " + q(pipe) + " --data " + q(d / "data"), "timeout -s KILL 120 ");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.out.find("  [AVISO] " + pipe.string() + ": no es un archivo normal\n"), std::string::npos)
        << r.out;
    // The refused source must be left as it was, neither consumed nor replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(pipe));
    fs::remove_all(d);
}

TEST(ToolInfo, DescribesRawAgAndFullSizeImages) {
    fs::path d = fx::fresh_dir("tool_info");
    small_image(d / "small.raw", 100);
    small_image(d / "small.img", 100, "AG 100 16 63\n");
    fx::write_disk(d / "full.raw", std::string("Zorvath Rampart  L1.5d\n") + '\0');
    // Without an AG header the geometry is worked out from the size: 100 sectors do not fill one
    // cylinder of 16 * 63 = 1008, so 0 cylinders are reported. The size, 51200 bytes, rounds to
    // 0.0 MB.
    EXPECT_EQ(tool("info " + q(d / "small.raw")).out,
              "sectores: 100 (0.0 MB)\ndatos desde el byte: 0\n"
              "geometría: 0 cilindros, 16 cabezas, 63 sectores/pista (0 sectores)\n"
              "etiqueta sector 0: Zorvath Rampart | L1.5\n");
    fx::Result r = tool("info " + q(d / "small.img"));
    EXPECT_EQ(r.code, 0);
    // The header line is 13 bytes long, so the data starts at byte 13. The geometry is taken from
    // the header even though it describes 100 * 16 * 63 = 100800 sectors and the image holds 100;
    // the sector count still comes from the data.
    EXPECT_EQ(r.out,
              "sectores: 100 (0.0 MB)\ndatos desde el byte: 13\n"
              "geometría: 100 cilindros, 16 cabezas, 63 sectores/pista (100800 sectores)\n"
              "etiqueta sector 0: Zorvath Rampart | L1.5\n");
    r = tool("info " + q(d / "full.raw"));
    // This size is reported as 419 * 13 * 47 = 256009 sectors with no header present. A MB here is
    // 1024 * 1024 bytes: 256009 * 512 bytes give 125.0. The label shows a run of two blanks
    // reduced to one, and a trailing newline still turned into " | ".
    EXPECT_EQ(r.out,
              "sectores: 256009 (125.0 MB)\ndatos desde el byte: 0\n"
              "geometría: 419 cilindros, 13 cabezas, 47 sectores/pista (256009 sectores)\n"
              "etiqueta sector 0: Zorvath Rampart L1.5d | \n");
    fs::remove_all(d);
}

// od's bytes, our layout: "%03x: ", 16 x "%02x ", a blank, the characters.
std::string od_dump(const fs::path& file, uint64_t data_offset, uint32_t lba) {
    // The -v matters: without it od replaces repeated rows with "*", which is not a hex byte and
    // would break the parsing below. The offset is computed in 64 bits; for LBA 17 behind a
    // 10-byte header it is 10 + 17 * 512 = 8714.
    fx::Result r = fx::run("od -An -v -tx1 -j " + std::to_string(data_offset + uint64_t{lba} * 512) +
                           " -N 512 " + q(file));
    std::string out = "-- LBA " + std::to_string(lba) + "\n";
    std::istringstream in(r.out);
    std::string tok;
    std::vector<int> bytes;
    while (in >> tok) bytes.push_back(std::stoi(tok, nullptr, 16));
    // A short read comes back as text that cannot equal a dump, so the caller's comparison fails
    // and shows the reason, and the loops below can index 512 bytes without checking.
    if (bytes.size() != 512) return "od gave " + std::to_string(bytes.size()) + " bytes";
    char buf[8];
    for (int off = 0; off < 512; off += 16) {
        std::snprintf(buf, sizeof buf, "%03x: ", off);
        out += buf;
        for (int k = 0; k < 16; k++) {
            std::snprintf(buf, sizeof buf, "%02x ", bytes[off + k]);
            out += buf;
        }
        out += ' ';
        for (int k = 0; k < 16; k++) {
            int c = bytes[off + k];
            // The byte is kept as an int, so values from 0x80 up stay positive and fall outside
            // the range on any platform, whether char is signed or not.
            out += c >= 0x20 && c <= 0x7e ? static_cast<char>(c) : '.';
        }
        out += '\n';
    }
    return out;
}

TEST(ToolSector, MatchesOdUpToTheLastSector) {
    fs::path d = fx::fresh_dir("tool_sector");
    small_image(d / "a.img", 40, "AG 40 1 1\n");
    small_image(d / "a.raw", 40);
    // The lbas are the sectors that the arguments must print. A missing count means one sector,
    // 0x10 is read as hexadecimal (16) and 010 as octal (8). "38 2" and "36 4" both end exactly on
    // sector 39, the last of the 40.
    struct Case {
        std::string args;
        std::vector<uint32_t> lbas;
    } cases[] = {
        {"0", {0}}, {"0x10 2", {16, 17}}, {"010 1", {8}}, {"38 2", {38, 39}}, {"36 4", {36, 37, 38, 39}},
    };
    for (const char* image : {"a.img", "a.raw"}) {
        // "AG 40 1 1\n" is 10 bytes. Both images hold the same sectors, so a header wrongly
        // counted as data would shift the dump of a.img and not that of a.raw.
        uint64_t offset = std::string(image) == "a.img" ? 10 : 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(image) + " " + c.args);
            std::string expect;
            for (uint32_t lba : c.lbas) expect += od_dump(d / image, offset, lba);
            fx::Result r = tool("sector " + q(d / image) + " " + c.args);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.out, expect);
        }
    }
    // The game's disk size: sector 256008 is the last.
    fx::write_disk(d / "full.raw", "Zorvath Rampart");
    fx::Result r = tool("sector " + q(d / "full.raw") + " 256008");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, od_dump(d / "full.raw", 0, 256008));
    // The count is checked before anything is printed: a range that starts on a valid sector but
    // runs past the end gives no partial dump, which the empty standard output below confirms.
    r = tool("sector " + q(d / "full.raw") + " 256008 5");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "sector: 5 sectores desde el LBA 256008 pasan del final del disco (sectores 0 a 256008)\n");
    EXPECT_EQ(r.out, "");
    fs::remove_all(d);
}

TEST(ToolExtract, AgImageGivesItsTailAndWriteFailuresFail) {
    fs::path d = fx::fresh_dir("tool_extract");
    const std::string header = "AG 419 13 47\n";
    fx::write_disk(d / "zv.img", "Zorvath Rampart", fx::kDisk, header);
    fx::Result r = tool("extract " + q(d / "zv.img") + " " + q(d / "out.raw"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "256009 sectores escritos en " + (d / "out.raw").string() + "\n");
    // tail -c +N counts bytes from 1, so the first byte after the 13-byte header is N = 14. The
    // pipeline's status is that of cmp, so "same" is printed only when the contents and the
    // lengths agree.
    fx::Result cmp = fx::run("tail -c +" + std::to_string(header.size() + 1) + " " + q(d / "zv.img") +
                             " | cmp - " + q(d / "out.raw") + " && echo same");
    EXPECT_EQ(cmp.out, "same\n");
    EXPECT_EQ(tool("diskdiff " + q(d / "zv.img") + " " + q(d / "out.raw")).out,
              "Total: 0 sectores distintos de 256009\n");
    // With --ranges-only the total line is dropped too, so equal disks give no output at all.
    EXPECT_EQ(tool("diskdiff " + q(d / "zv.img") + " " + q(d / "out.raw") + " --ranges-only").out, "");

    small_image(d / "small.raw", 64);
    // The device is refused for what it is, before any write to it could fail; a real lack of
    // space is tested on the small file system below.
    r = tool("extract " + q(d / "small.raw") + " /dev/full");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "no se pudo reemplazar /dev/full: no es un archivo normal\n");
    EXPECT_EQ(r.out, "");
    // A disk that runs full: the message, exit code 1, and no cut-short
    // output file (nor its temporary file) left behind.
    {
        // The source image is made outside the small file system, so the output alone has to fit
        // in its 256 KiB, and 1 MiB cannot. Where the file system could not be mounted, this part
        // is skipped with the reason on standard error and the test goes on.
        test_files::SmallFs small(d / "small_fs", 256 * 1024);
        if (small.mounted()) {
            small_image(d / "big.raw", 2048);  // 1 MiB
            r = tool("extract " + q(d / "big.raw") + " " + q(small.dir() / "out.raw"));
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "no se pudo escribir " + (small.dir() / "out.raw").string() +
                                 ": no queda espacio en el dispositivo\n");
            EXPECT_TRUE(fs::is_empty(small.dir()));
        } else {
            std::fprintf(stderr, "%s\n", small.why().c_str());
        }
    }
    // extract does not create the missing parent folder of its output.
    r = tool("extract " + q(d / "small.raw") + " " + q(d / "no_dir" / "out.raw"));
    EXPECT_EQ(r.code, 1);
    // Failures name the file asked for, not the temporary one beside it.
    EXPECT_EQ(r.err, "no se pudo crear " + (d / "no_dir" / "out.raw").string() +
                         ": no existe el archivo o la carpeta\n");
    fs::remove_all(d);
}

namespace {

// Runs of differing sectors from `cmp -l`, one "first-last" line each.
std::string cmp_ranges(const fs::path& a, const fs::path& b, uint32_t* total) {
    // cmp -l lists each differing byte as its position, counted from 1, and the two values in
    // octal. The values are read as strings just to step over them. Position 5120 is in sector
    // (5120 - 1) / 512 = 9 and position 5121 in sector 10. The set counts a sector once however
    // many of its bytes differ, and keeps the sectors in order.
    fx::Result r = fx::run("cmp -l " + q(a) + " " + q(b));
    std::set<uint64_t> sectors;
    std::istringstream in(r.out);
    uint64_t pos;
    std::string x, y;
    while (in >> pos >> x >> y) sectors.insert((pos - 1) / 512);
    std::string out;
    *total = static_cast<uint32_t>(sectors.size());
    // The loop header has no increment because the inner loop moves the iterator past the run.
    // From 5, 9, 10, 11 it gives "5-5" and then "9-11".
    for (auto it = sectors.begin(); it != sectors.end();) {
        uint64_t first = *it, last = first;
        while (++it != sectors.end() && *it == last + 1) last = *it;
        out += std::to_string(first) + "-" + std::to_string(last) + "\n";
    }
    return out;
}

// Overwrites bytes in place. The mode "r+b" keeps the existing contents, where "wb" would empty
// the file, so the file must already exist. A patch that ends within the file leaves its size
// unchanged, which the comparisons depend on.
void patch(const fs::path& p, uint64_t at, const std::string& bytes) {
    FILE* f = std::fopen(p.c_str(), "r+b");
    std::fseek(f, static_cast<long>(at), SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

TEST(ToolDiskdiff, RangesMatchCmpOnPatchedCopies) {
    fs::path d = fx::fresh_dir("tool_diskdiff");
    small_image(d / "a.raw", 300);
    fs::copy_file(d / "a.raw", d / "b.raw");
    // Single bytes, a run across sector edges, the first and last bytes.
    patch(d / "b.raw", 0, "X");
    patch(d / "b.raw", 5 * 512 + 100, "Y");
    // This starts at the last byte of sector 9 and is 1 + 3 * 512 + 1 bytes long, so it covers
    // sectors 10 to 12 whole and ends on the first byte of sector 13. One byte at each end is
    // enough to bring sectors 9 and 13 into the run.
    patch(d / "b.raw", 10 * 512 - 1, std::string(512 * 3 + 2, 'Z'));
    patch(d / "b.raw", 200 * 512 + 0x35, "W");
    patch(d / "b.raw", 300 * 512 - 1, "V");
    uint32_t total = 0;
    std::string ranges = cmp_ranges(d / "a.raw", d / "b.raw", &total);
    // The expected runs are written out as well, so a mistake in cmp_ranges shows here before its
    // result is used to judge the tool.
    EXPECT_EQ(ranges, "0-0\n5-5\n9-13\n200-200\n299-299\n");
    fx::Result r = tool("diskdiff " + q(d / "a.raw") + " " + q(d / "b.raw") + " --ranges-only");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, ranges);

    r = tool("diskdiff " + q(d / "a.raw") + " " + q(d / "b.raw"));
    EXPECT_EQ(r.code, 0);
    std::istringstream lines(r.out);
    std::string line, listed;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    for (const std::string& l : all)
        if (l.rfind("LBA ", 0) == 0) listed += l + "\n";
    EXPECT_EQ(listed,
              "LBA 0-0 (1 sectores)\nLBA 5-5 (1 sectores)\nLBA 9-13 (5 sectores)\nLBA 200-200 (1 sectores)\n"
              "LBA 299-299 (1 sectores)\n");
    // Each of the five runs takes nine lines, a heading and four pairs of A and B rows of 16
    // bytes, and the total line closes the list: 46 lines.
    EXPECT_EQ(all.size(), 5u * 9 + 1);
    EXPECT_EQ(all.back(), "Total: " + std::to_string(total) + " sectores distintos de 300");
    // The dump of run 200: offsets 0x30 hold the patched byte at +0x35.
    auto at = std::find(all.begin(), all.end(), "LBA 200-200 (1 sectores)");
    // An assertion, since the lines below index forward from this position. Index 1 is the first A
    // row; 7 and 8 are the last pair, where the patch at 0x35 turns "200" into "2W0".
    ASSERT_NE(at, all.end());
    EXPECT_EQ(at[1], "  A +00 4c 42 41 20 32 30 30 20 7f 80 7e 20 4c 42 41 20  |LBA 200 ..~ LBA |");
    EXPECT_EQ(at[7], "  A +30 4c 42 41 20 32 30 30 20 7f 80 7e 20 4c 42 41 20  |LBA 200 ..~ LBA |");
    EXPECT_EQ(at[8], "  B +30 4c 42 41 20 32 57 30 20 7f 80 7e 20 4c 42 41 20  |LBA 2W0 ..~ LBA |");

    // Sizes that differ: a warning, then the common part.
    small_image(d / "short.raw", 250);
    // a.raw was never patched and both images are generated alike, so the 250 shared sectors
    // match. The total counts the compared sectors, not those of the longer file, and the sizes in
    // the warning are bytes: 300 * 512 and 250 * 512.
    r = tool("diskdiff " + q(d / "a.raw") + " " + q(d / "short.raw"));
    EXPECT_EQ(r.out,
              "AVISO: tamaños distintos (153600 vs 128000); se compara lo común\n"
              "Total: 0 sectores distintos de 250\n");
    fs::remove_all(d);
}

// A compressed CHD given as an image names the commands that take it, on
// the file's own name; the extract it names writes the CHD's data.
TEST(ToolExtract, CompressedChdIsExtractedAsItsRefusalSays) {
    fs::path d = fx::fresh_dir("tool_extract_chd");
    small_image(d / "a.raw", 4000);
    const std::string chd = (d / "disco.chd").string(), raw = (d / "disco.raw").string();
    ASSERT_EQ(fx::run("python3 " + q(std::string(ZV_CHD_WRITER)) + " " + q(d / "a.raw") + " " + q(chd)).code,
              0);
    // info refuses the compressed file but suggests an output name, the input path with .chd
    // changed to .raw. The test then runs that same extract, so the advice is shown to work and
    // not just to be worded correctly.
    fx::Result r = tool("info " + q(chd));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "es un CHD comprimido: conviértelo con 'zv_tool extract " + chd + " " + raw +
                         "' o impórtalo con 'zv_tool import " + chd + "'\n");
    r = tool("extract " + q(chd) + " " + q(raw));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "4000 sectores escritos en " + raw + "\n");
    // cmp also fails on a difference in length, so this proves that the extracted file has no
    // padding after sector 4000.
    EXPECT_EQ(fx::run("cmp " + q(d / "a.raw") + " " + q(raw)).code, 0);
    fs::remove_all(d);
}

TEST(ToolDiskdiff, RawChdAndDataFolderHoldTheSameData) {
    fs::path d = fx::fresh_dir("tool_diskdiff_chd");
    small_image(d / "a.raw", 4000);
    ASSERT_EQ(
        fx::run("python3 " + q(std::string(ZV_CHD_WRITER)) + " " + q(d / "a.raw") + " " + q(d / "a.chd"))
            .code,
        0);
    EXPECT_EQ(tool("diskdiff " + q(d / "a.raw") + " " + q(d / "a.chd")).out,
              "Total: 0 sectores distintos de 4000\n");
    // A data folder: its installed image, without the overlay.
    fx::write_file(d / "data" / "library.json", std::string("{\"format\": 1}"));
    fs::create_directories(d / "data" / "disk");
    fs::copy_file(d / "a.raw", d / "data" / "disk" / "zv.raw");
    // The change to the first byte of sector 7 is made in the installed image alone, so "7-7"
    // proves that diskdiff read disk/zv.raw.
    patch(d / "data" / "disk" / "zv.raw", 512 * 7, "Q");
    fx::write_file(d / "data" / "disk" / "zv.ovl", std::string("ZV1OVL01"));
    EXPECT_EQ(tool("diskdiff " + q(d / "data") + " " + q(d / "a.chd") + " --ranges-only").out, "7-7\n");
    // The disk image is still there, but without library.json the folder does not count as a
    // library and is refused.
    fs::remove(d / "data" / "library.json");
    fx::Result r = tool("diskdiff " + q(d / "data") + " " + q(d / "a.chd"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "no hay biblioteca en " + (d / "data").string() + ": usa zv_tool import\n");
    fs::remove_all(d);
}

namespace {

// The word at index i is disassembled at 0x80001000 + 4 * i. The checks by address at the end of
// the test depend on this order: index 21 is at 0x80001054.
const uint32_t kDisasmWords[] = {
    0x27BDFFE0, 0xAFBF0014, 0x8FBF0010, 0x00851021, 0x00021080, 0x3C028000, 0x34420010, 0x03E00008,
    0x00000000, 0x0062102A, 0x0C000010, 0x1000FFFF, 0x14A0FFFE, 0x46020000, 0xC7A00008, 0x40806000,
    0x42000018, 0x00A4182D, 0x0004203C, 0xDFA40008, 0xFFA50010, 0x00000001, 0x0000000D, 0x24840001,
};

}  // namespace

TEST(ToolDisasm, AddressesWordsAndNamesAgreeWithObjdump) {
#ifndef ZV_TOOL_OBJDUMP
    // The test is reported as skipped, not passed, when the build defines no objdump to compare
    // with.
    GTEST_SKIP() << "no mips64el objdump";
#else
    fs::path d = fx::fresh_dir("tool_disasm");
    std::string bin;
    // The words are stored least significant byte first, matching objdump's -EL: 0x27BDFFE0
    // becomes e0 ff bd 27.
    for (uint32_t w : kDisasmWords)
        for (int k = 0; k < 4; k++) bin += static_cast<char>(w >> (8 * k));
    fx::write_file(d / "code.bin", bin);
    fx::Result r = tool("disasm " + q(d / "code.bin") + " 80001000");
    ASSERT_EQ(r.code, 0);
    // A raw binary carries no header, so the processor, byte order and load address have to be
    // given. The address must equal the base passed to the tool, because the two listings are
    // matched by address.
    fx::Result od =
        fx::run(std::string(ZV_TOOL_OBJDUMP) +
                " -D -b binary -m mips:4000 -EL -M no-aliases,gpr-names=32 --adjust-vma=0x80001000 " +
                q(d / "code.bin"));
    // objdump: "80001000:\t27bdffe0 \taddiu\tsp,sp,-32"
    std::map<uint32_t, std::pair<uint32_t, std::string> > theirs;
    std::istringstream in(od.out);
    std::string line;
    while (std::getline(in, line)) {
        unsigned addr, word;
        char mnem[32] = "";
        // Lines with fewer than two fields are headings: in "80001000 <.data>:" the scan stops
        // after the address, where it expects a colon.
        if (std::sscanf(line.c_str(), " %x:\t%x \t%31s", &addr, &word, mnem) >= 2)
            theirs[addr] = {word, mnem};
    }
    std::istringstream ours(r.out);
    size_t n = 0;
    while (std::getline(ours, line)) {
        SCOPED_TRACE(line);
        unsigned addr, word;
        char mnem[32] = "";
        ASSERT_GE(std::sscanf(line.c_str(), "%8x: %8x  %31s", &addr, &word, mnem), 2);
        // sscanf would also accept a shorter address, so this pins it to exactly eight digits.
        ASSERT_EQ(line.substr(8, 2), ": ");
        // Checked first because operator[] would otherwise insert an empty entry and the mismatch
        // would be reported as a wrong word.
        ASSERT_TRUE(theirs.count(addr));
        EXPECT_EQ(word, theirs[addr].first);
        std::string name = mnem;
        // Names are compared only where both sides name an instruction. Under no-aliases objdump
        // does not print nop, and either side may fall back to .word for a word it does not
        // decode; the address and the word are still checked for these.
        if (name != ".word" && name != "nop" && theirs[addr].second != ".word") {
            EXPECT_EQ(name, theirs[addr].second);
        }
        n++;
    }
    // Without this count, a listing that was empty or cut short would pass the loop.
    EXPECT_EQ(n, std::size(kDisasmWords));
    // The loop stops at the mnemonic, so this line and the next fix the operand format and the
    // fallback for an undecoded word.
    EXPECT_NE(r.out.find("80001000: 27bdffe0  addiu sp, sp, -32\n"), std::string::npos);
    EXPECT_NE(r.out.find("80001054: 00000001  .word 0x00000001\n"), std::string::npos);
    fs::remove_all(d);
#endif
}

TEST(ToolDisasm, StartCountAndEndOfFile) {
    fs::path d = fx::fresh_dir("tool_disasm_range");
    std::string bin(26, '\0');  // six words and two stray bytes
    // Bytes 16 to 19 become 08 00 e0 03, least significant first; byte 17 keeps its zero. The four
    // words before them stay zero and are listed as nop.
    bin[16] = 0x08;
    bin[18] = static_cast<char>(0xe0);
    bin[19] = 0x03;                                          // 03e00008 jr ra at offset 16
    bin.replace(20, 4, std::string("\xe0\xff\xbd\x27", 4));  // addiu sp, sp, -32
    fx::write_file(d / "f.bin", bin);
    // The arguments are the base, the start address and the count, the first two in hexadecimal
    // without a prefix. With no count the listing runs to the last whole word: from 80000014,
    // offset 20, one word is printed, and the two bytes at offset 24 are not. Starting at offset
    // 24 needs 28 bytes and the file has 26, so nothing is listed.
    struct Case {
        std::string args, out;
    } cases[] = {
        {"80000000 80000010 2", "80000010: 03e00008  jr ra\n80000014: 27bdffe0  addiu sp, sp, -32\n"},
        {"80000000 80000014", "80000014: 27bdffe0  addiu sp, sp, -32\n"},
        {"80000000 80000018 5", ""},
        {"80000000 80000000 0x1", "80000000: 00000000  nop\n"},
        {"80000000 7ffffffc", ""},  // below the base: a huge offset, nothing read
        {"10 c 3", ""},             // offset 0xfffffffc: offset + 4 wraps in 32 bits
        {"0 0 0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fx::Result r = tool("disasm " + q(d / "f.bin") + " " + c.args);
        // An empty range is not an error: the cases that print nothing still end with code 0.
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, c.out);
    }
    fs::remove_all(d);
}
