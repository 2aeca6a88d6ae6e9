// zv_tool verify on generated folders: forged ROMs, sparse disk images,
// zip archives made by the zip program and Python, and CHD images.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "tests/gamedata/install_fixtures.h"
#include "tests/tool/tool_run.h"

namespace fs = std::filesystem;
using fx::q;

namespace {

// CRC-32 of the whole sectors of a file from `offset` on, by Python's zlib.
std::string py_crc(const fs::path& p, uint64_t offset = 0) {
    return fx::run("python3 -c \"import os,sys,zlib\nf=open(sys.argv[1],'rb'); f.seek(" +
                   std::to_string(offset) + ")\nn=(os.path.getsize(sys.argv[1])-" + std::to_string(offset) +
                   ")//512*512\nc=0\nwhile n:\n b=f.read(min(n,1<<22))\n n-=len(b)\n c=zlib.crc32(b,c)\n"
                   "print('%08x'%c)\" " +
                   q(p))
        .out.substr(0, 8);
}

const fs::path kSharedChd = ZV_CHD_FIXTURES;

const uint32_t kSound[8] = {0xb6cc155f, 0x0b5e05df, 0xd05ce6ad, 0x7d0954ea,
                            0x8bbe4f0c, 0xb2e73603, 0x0aaef4fc, 0x0577bb60};
const char* const kSoundSetFiles[8] = {"u10-l1", "u11-l1", "u12-l1", "u13-l1",
                                       "u33-l1", "u34-l1", "u35-l1", "u36-l1"};

// The line of `text` that begins with `start`, without its line feed.
std::string line_after(const std::string& text, const std::string& start) {
    size_t at = text.find(start);
    if (at == std::string::npos) return "";
    at += start.size();
    return text.substr(at, text.find('\n', at) - at);
}

std::string summary(int known, int unknown, bool program, int sound, bool disk) {
    return "\nResumen: " + std::to_string(known) + " ROMs reconocidas, " + std::to_string(unknown) +
           " desconocidas. ROM de programa: " + (program ? "sí" : "NO") +
           ". ROMs DCS: " + std::to_string(sound) + "/8. Disco ZV1: " + (disk ? "sí" : "NO") + "\n";
}

}  // namespace

TEST(ToolVerify, ProgramAndDiskMakeAGoodFolder) {
    fs::path d = fx::fresh_dir("verify_good");
    fx::write_file(d / "prog.bin", fx::forged_rom(1, 0x7b65ca3d));
    fx::write_disk(d / "zorva.raw", "Zorvath Rampart");
    fx::Result r = tool("verify " + q(d));
    EXPECT_EQ(r.code, 0);
    // The walk's order is the file system's: check the lines as a set.
    EXPECT_NE(r.out.find("  OK   prog.bin       CRC 7b65ca3d = zv-l15d.u98 (Programa (U98) L1.5d)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(
                  "  DISK zorva.raw: 256009 sectores (125.0 MB), datos desde el byte 0, geometría 419/13/47\n"
                  "       etiqueta: Zorvath Rampart\n       CRC32 de los sectores: " +
                  py_crc(d / "zorva.raw") + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - summary(1, 0, true, 0, true).size()), summary(1, 0, true, 0, true));
    fs::remove_all(d);
}

TEST(ToolVerify, CountsSoundCopiesUnknownRomsAndRefusedDisks) {
    fs::path d = fx::fresh_dir("verify_mixed");
    auto u10 = fx::forged_rom(2, 0xb6cc155f);
    fx::write_file(d / "a" / "u10.bin", u10);
    fx::write_file(d / "b" / "copy_of_u10", u10);
    fx::write_file(d / "odd.bin", fx::forged_rom(3, 0x12345678));
    fx::write_file(d / "small.txt", std::string("ignored"));
    // The sequel's disk, behind an "AG" line; and a CHD's signature on no CHD.
    fx::write_disk(d / "sequel.img", "Zorvath Rampart 2", 110000000, "AG 0 16 63\n");
    fx::write_disk(d / "big.chd", "MComprHD", 110000000);
    fx::Result r = tool("verify " + q(d));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("  OK   u10.bin        CRC b6cc155f = u10-l1 (Sonido U10 L1)\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  OK   copy_of_u10    CRC b6cc155f = u10-l1 (Sonido U10 L1)\n"), std::string::npos);
    EXPECT_NE(r.out.find("  ??   odd.bin        CRC 12345678 no coincide con ninguna ROM de ZV1 conocida\n"),
              std::string::npos);
    EXPECT_NE(
        r.out.find(
            "  DISK sequel.img: 214843 sectores (104.9 MB), datos desde el byte 11, geometría 213/16/63\n"
            "       etiqueta: Zorvath Rampart 2\n       CRC32 de los sectores: " +
            py_crc(d / "sequel.img", 11) + "\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  ??   big.chd no es un CHD válido (versión no soportada)\n"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - summary(2, 1, false, 2, false).size()),
              summary(2, 1, false, 2, false));
    EXPECT_EQ(r.out.find("small.txt"), std::string::npos);
    fs::remove_all(d);
}

TEST(ToolVerify, MissingFolderAndHugeFiles) {
    // A folder that is not there is said to be missing, not listed as empty.
    fx::Result r = tool("verify no_such_folder");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "verify: la carpeta no_such_folder no existe\n");
    EXPECT_EQ(r.out, "");

    // A 400 MB image is summed in pieces: it passes under a 300 MB address
    // space limit, which loading it whole could not.
    fs::path d = fx::fresh_dir("verify_huge");
    fx::write_disk(d / "huge.raw", "Zorvath Rampart", 400000000);
    fx::write_file(d / "prog.bin", fx::forged_rom(4, 0x05e67bcb));
#ifdef ZV_TOOL_SANITIZED
    const std::string limit = "";  // the sanitizers' shadow memory needs the address space
#else
    const std::string limit = "ulimit -v 300000; ";
#endif
    r = fx::run(limit + q(std::string(ZV_TOOL)) + " verify " + q(d));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(
        r.out.find("  DISK huge.raw: 781250 sectores (381.5 MB), datos desde el byte 0, geometría 419/13/47\n"
                   "       etiqueta: Zorvath Rampart\n       CRC32 de los sectores: " +
                   py_crc(d / "huge.raw") + "\n"),
        std::string::npos)
        << r.out;
#ifndef ZV_TOOL_SANITIZED
    // diskdiff holds both disks: too large for the limit, a message, not an abort.
    r = fx::run(limit + q(std::string(ZV_TOOL)) + " diskdiff " + q(d / "huge.raw") + " " + q(d / "huge.raw"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error: memoria insuficiente\n");
#endif
    fs::remove_all(d);
}

// The emulator set as players bring it: zorva.zip with the nine ROMs under
// their set names (packed by the zip program) beside zorva.chd.
TEST(ToolVerify, ZipAndChdSetIsWhole) {
    fs::path d = fx::fresh_dir("verify_set");
    fs::path roms = d / "roms", set = d / "set";
    fx::write_file(roms / "zv-l15d.u98", fx::forged_rom(1, 0x7b65ca3d));
    for (int i = 0; i < 8; i++) fx::write_file(roms / kSoundSetFiles[i], fx::forged_rom(10 + i, kSound[i]));
    fs::create_directories(set);
    ASSERT_EQ(fx::run("cd " + q(roms) + " && zip -q -9 " + q(set / "zorva.zip") + " *").code, 0);
    fx::write_disk(d / "zorva.raw", "Zorvath Rampart");
    ASSERT_EQ(fx::run("python3 " + q(std::string(ZV_CHD_WRITER)) + " " + q(d / "zorva.raw") + " " +
                      q(set / "zorva.chd"))
                  .code,
              0);
    fx::Result r = tool("verify " + q(set));
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(
        r.out.find("  OK   zorva.zip \u203a zv-l15d.u98 CRC 7b65ca3d = zv-l15d.u98 (Programa (U98) L1.5d)\n"),
        std::string::npos)
        << r.out;
    for (int i = 0; i < 8; i++) {
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", kSound[i]);
        std::string key = std::string(kSoundSetFiles[i]).substr(0, 3);
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string line = std::string("  OK   zorva.zip \u203a ") + kSoundSetFiles[i] + " CRC " + crc +
                           " = " + kSoundSetFiles[i] + " (Sonido " + key + " L1)\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    }
    // The CHD's line is the one its data gives as a raw image.
    EXPECT_NE(r.out.find(
                  "  DISK zorva.chd: 256009 sectores (125.0 MB), datos desde el byte 0, geometría 419/13/47\n"
                  "       etiqueta: Zorvath Rampart\n       CRC32 de los sectores: " +
                  py_crc(d / "zorva.raw") + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - summary(9, 0, true, 8, true).size()), summary(9, 0, true, 8, true));
    fs::remove_all(d);
}

// Each 512 KiB entry is read and known by the CRC-32 of its bytes; entries
// whose bytes do not match their directory, or do not inflate, say so.
TEST(ToolVerify, ZipEntriesGoodUnknownAndDamaged) {
    fs::path d = fx::fresh_dir("verify_zip_entries");
    fx::write_file(d / "u10", fx::forged_rom(2, 0xb6cc155f));
    fx::write_file(d / "odd", fx::forged_rom(3, 0x12345678));
    fx::write_file(d / "set" / "fake.zip", std::string("PK\x03\x04 not really a zip"));
    const std::string script =
        "import struct,sys,zipfile\n"
        "d=sys.argv[1]; good=open(d+'/u10','rb').read(); odd=open(d+'/odd','rb').read()\n"
        "p=d+'/set/set.zip'\n"
        "with zipfile.ZipFile(p,'w') as z:\n"
        " z.writestr('sound/u10-l1',good,zipfile.ZIP_DEFLATED)\n"
        " z.writestr('odd.bin',odd)\n"
        " z.writestr('flipped',good)\n"
        " z.writestr('broken',good,zipfile.ZIP_DEFLATED)\n"
        " z.writestr('readme.txt','not a ROM')\n"
        "b=bytearray(open(p,'rb').read())\n"
        "for name,at,value in (('flipped',1000,None),('broken',0,7)):\n"
        " off=zipfile.ZipFile(p).getinfo(name).header_offset\n"
        " n,e=struct.unpack('<HH',b[off+26:off+30]); at+=off+30+n+e\n"
        // A stored byte changed: the CRC no longer matches. A deflate block
        // of the reserved type 3: the stream cannot be inflated.
        " b[at]=b[at]^0xff if value is None else value\n"
        "open(p,'wb').write(b)\n";
    ASSERT_EQ(fx::run("python3 -c " + q(script) + " " + q(d)).code, 0);
    fx::Result r = tool("verify " + q(d / "set"));
    EXPECT_EQ(r.code, 1);
    for (const char* line : {
             "  OK   set.zip \u203a sound/u10-l1 CRC b6cc155f = u10-l1 (Sonido U10 L1)\n",
             "  ??   set.zip \u203a odd.bin CRC 12345678 no coincide con ninguna ROM de ZV1 conocida\n",
             "  ??   set.zip \u203a flipped: dañado (CRC error)\n",
             "  ??   set.zip \u203a broken: dañado (",
             "  ??   fake.zip no es un zip válido o está incompleto (",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_EQ(r.out.find("readme"), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - summary(1, 3, false, 1, false).size()),
              summary(1, 3, false, 1, false));
    fs::remove_all(d);
}

// A CHD from an independent writer gives the geometry, label and CRC-32
// that the disk image reader finds in the raw image it was made from; a
// damaged CHD is named with the reader's reason.
TEST(ToolVerify, ChdDiskLineComesFromItsData) {
    if (!fs::exists(kSharedChd / "hd_default.chd"))
        GTEST_SKIP() << "the shared CHD images are not at " << kSharedChd.string();
    fs::path d = fx::fresh_dir("verify_chd");
    fs::copy_file(kSharedChd / "hd_default.chd", d / "hd_default.chd");
    std::vector<uint8_t> bad = test_files::read_bytes(kSharedChd / "hd_zlib.chd");
    bad[bad.size() / 2] ^= 0xff;
    fx::write_file(d / "bad.chd", bad);
    fx::Result info = tool("info " + q(kSharedChd / "fixture.raw"));
    ASSERT_EQ(info.code, 0) << info.err;
    unsigned cyl = 0, heads = 0, spt = 0;
    ASSERT_EQ(std::sscanf(line_after(info.out, "geometría: ").c_str(),
                          "%u cilindros, %u cabezas, %u sectores", &cyl, &heads, &spt),
              3);
    fx::Result r = tool("verify " + q(d));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("  DISK hd_default.chd: 4096 sectores (2.0 MB), datos desde el byte 0, geometría " +
                         std::to_string(cyl) + "/" + std::to_string(heads) + "/" + std::to_string(spt) +
                         "\n       etiqueta: " + line_after(info.out, "etiqueta sector 0: ") +
                         "\n       CRC32 de los sectores: " + py_crc(kSharedChd / "fixture.raw") + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  ??   bad.chd está dañado ("), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - summary(0, 0, false, 0, false).size()),
              summary(0, 0, false, 0, false));
    fs::remove_all(d);
}
