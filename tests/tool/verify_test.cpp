// zv_tool verify on generated folders: forged ROMs, sparse disk images.
#include <gtest/gtest.h>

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
    // The sequel's disk, behind an "AG" line; and a compressed CHD.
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
    EXPECT_NE(
        r.out.find("  ??   big.chd: es un CHD comprimido: conviértelo con 'chdman extracthd -i zorva.chd -o "
                   "zorva.raw'\n"),
        std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - summary(2, 1, false, 2, false).size()),
              summary(2, 1, false, 2, false));
    EXPECT_EQ(r.out.find("small.txt"), std::string::npos);
    fs::remove_all(d);
}

TEST(ToolVerify, MissingFolderAndHugeFiles) {
    fx::Result r = tool("verify no_such_folder");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, summary(0, 0, false, 0, false));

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
