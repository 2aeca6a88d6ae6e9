// zv_tool import on full, partial and empty sets: its report, its exit
// code and the data folder it leaves.
#include <gtest/gtest.h>

#include <functional>

#include "tests/common/lock_holder.h"
#include "tests/gamedata/install_fixtures.h"
#include "tests/tool/tool_run.h"

namespace fs = std::filesystem;
using fx::q;

namespace {

const uint32_t kSound[8] = {0xb6cc155f, 0x0b5e05df, 0xd05ce6ad, 0x7d0954ea,
                            0x8bbe4f0c, 0xb2e73603, 0x0aaef4fc, 0x0577bb60};
const char* const kSoundNames[8] = {"u10", "u11", "u12", "u13", "u33", "u34", "u35", "u36"};

void sound_roms(const fs::path& dir, int count) {
    for (int i = 0; i < count; i++)
        fx::write_file(dir / (std::string(kSoundNames[i]) + ".rom"), fx::forged_rom(10 + i, kSound[i]));
}

// Every piece in `dir`: the program ROM, the eight sound ROMs and the disk.
void full_set(const fs::path& dir) {
    fx::write_file(dir / "prog.bin", fx::forged_rom(1, 0x7b65ca3d));
    sound_roms(dir, 8);
    fx::write_disk(dir / "zv.raw", std::string("Zorvath Rampart\n") + '\0');
}

bool same_file(const fs::path& a, const fs::path& b) {
    return fx::run("cmp -s " + q(a) + " " + q(b)).code == 0;
}

}  // namespace

TEST(ToolImport, FullSetInstallsAndSaysReady) {
    fs::path d = fx::fresh_dir("import_full");
    fs::path src = d / "src";
    full_set(src);
    fs::path data = d / "datos ñ";
    fx::Result r = tool("import " + q(src) + " --data " + q(data));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Examinando...\n"
              "  [ OK ] Programa (U98)   versión L1.5d  <- " +
                  (src / "prog.bin").string() +
                  "\n"
                  "  [ OK ] Sonido           8 de 8 ROMs\n"
                  "  [ OK ] Disco            reconocido por tamaño  <- " +
                  (src / "zv.raw").string() +
                  "\n"
                  "Copiando a " +
                  data.string() +
                  " ...\n"
                  "Listo: " +
                  data.string() + "\n  programa L1.5d, disco: desconocido (no verificado)\n");
    EXPECT_TRUE(same_file(data / "roms" / "u98.bin", src / "prog.bin"));
    EXPECT_TRUE(same_file(data / "roms" / "u33.bin", src / "u33.rom"));
    EXPECT_TRUE(same_file(data / "disk" / "zv.raw", src / "zv.raw"));
    // The installed folder compares equal to its source disk.
    EXPECT_EQ(tool("diskdiff " + q(data) + " " + q(src / "zv.raw")).out,
              "Total: 0 sectores distintos de 256009\n");
    fs::remove_all(d);
}

// A link planted at a temporary name of the data folder is never written
// through: library.json becomes a regular file and the linked file stays as
// it was. Under a file-size limit (as on a full disk) the write that
// reaches it fails with its message, exit code 1 and no temporary file
// left, instead of the program being killed.
TEST(ToolImport, TemporaryNamesAndFileSizeLimit) {
    fs::path d = fx::fresh_dir("import_tmp");
    fs::path src = d / "src";
    full_set(src);
    fs::path data = d / "data";
    fx::write_file(d / "keep", std::string("precious"));
    fs::create_directories(data);
    fs::create_symlink(d / "keep", data / "library.json.tmp");
    fx::Result r = tool("import " + q(src / "prog.bin") + " --data " + q(data));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "library.json")));
    EXPECT_EQ(fx::read_text(d / "keep"), "precious");
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "library.json.tmp")));

    // 4 MiB: the ROMs fit, the disk image does not.
    r = tool("import " + q(src) + " --data " + q(data), "ulimit -f 8192; ");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "Error: no se pudo escribir " + (data / "disk" / "zv.raw").string() +
                         ": archivo demasiado grande\n");
    for (auto& e : fs::recursive_directory_iterator(data))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    EXPECT_FALSE(fs::exists(data / "disk" / "zv.raw"));
    fs::remove_all(d);
}

TEST(ToolImport, PartialSetsSayWhatIsMissing) {
    fs::path d = fx::fresh_dir("import_partial");
    fs::path src = d / "src";
    sound_roms(src, 8);
    fs::path data = d / "data";
    fx::Result r = tool("import " + q(src) + " --data " + q(data));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out,
              "Examinando...\n"
              "  [FALTA] Programa (U98)   suele llamarse zv-l15d.u98\n"
              "  [ OK ] Sonido           8 de 8 ROMs\n"
              "  [FALTA] Disco            zorva.chd, zv.img o un .raw de 131076608 bytes\n"
              "Copiando a " +
                  data.string() +
                  " ...\n"
                  "Faltan: programa disco (lo encontrado ya quedó guardado; importa lo que falta cuando lo "
                  "tengas)\n");
    EXPECT_TRUE(same_file(data / "roms" / "u36.bin", src / "u36.rom"));

    // An untested version, three sound ROMs and a 512 KiB stranger, given
    // file by file; the earlier sound ROMs stay in the folder's library.
    fs::path more = d / "more";
    fx::write_file(more / "l14.bin", fx::forged_rom(2, 0xafedb75f));
    sound_roms(more, 3);
    fx::write_file(more / "odd.bin", fx::forged_rom(3, 0x01020304));
    r = tool("import " + q(more / "l14.bin") + " " + q(more / "u10.rom") + " " + q(more / "u11.rom") + " " +
             q(more / "u12.rom") + " " + q(more / "odd.bin") + " --data " + q(d / "elsewhere") + " --data " +
             q(data));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out,
              "Examinando...\n"
              "  [ OK ] Programa (U98)   versión L1.4 (no probada)  <- " +
                  (more / "l14.bin").string() +
                  "\n"
                  "  [FALTA] Sonido U13       suele llamarse u13-l1\n"
                  "  [FALTA] Sonido U33       suele llamarse u33-l1\n"
                  "  [FALTA] Sonido U34       suele llamarse u34-l1\n"
                  "  [FALTA] Sonido U35       suele llamarse u35-l1\n"
                  "  [FALTA] Sonido U36       suele llamarse u36-l1\n"
                  "  [FALTA] Sonido           3 de 8 ROMs\n"
                  "  [FALTA] Disco            zorva.chd, zv.img o un .raw de 131076608 bytes\n"
                  "  [ ?? ] archivo de 512 KB que no es de ZV1: " +
                  (more / "odd.bin").string() +
                  "\n"
                  "Copiando a " +
                  data.string() +
                  " ...\n"
                  "Faltan: disco (lo encontrado ya quedó guardado; importa lo que falta cuando lo tengas)\n");
    EXPECT_FALSE(fs::exists(d / "elsewhere"));
    fs::remove_all(d);
}

TEST(ToolImport, EmptySetFailsAndDataLastIsASource) {
    fs::path d = fx::fresh_dir("import_empty");
    fs::create_directories(d / "empty");
    fx::Result r = tool("import " + q(d / "empty") + " --data " + q(d / "data"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error: no se encontró ninguna pieza de Zorvath Rampart\n");
    EXPECT_FALSE(fs::exists(d / "data"));

    // "--data" at the end is one more source; the folder is the default one.
    sound_roms(d / "src", 1);
    r = tool("import " + q(d / "src") + " --data", "LOCALAPPDATA=" + q(d / "local") + " ");
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.out.find("  [AVISO] --data: no existe\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Copiando a " + (d / "local" / "ZV1Recomp").string() + " ...\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(d / "local" / "ZV1Recomp" / "roms" / "u10.bin"));
    fs::remove_all(d);
}

TEST(ToolImport, ZipOfRomsAndZippedChd) {
    fs::path d = fx::fresh_dir("import_zip");
    fs::path src = d / "src";
    fx::write_file(src / "zv-l15d.u98", fx::forged_rom(1, 0x7b65ca3d));
    sound_roms(src, 8);
    fx::write_disk(d / "zv.raw", std::string("Zorvath Rampart\n") + '\0');
    ASSERT_EQ(
        fx::run("python3 " + q(std::string(ZV_CHD_WRITER)) + " " + q(d / "zv.raw") + " " + q(src / "zv.chd"))
            .code,
        0);
    ASSERT_EQ(fx::run("cd " + q(src) +
                      " && python3 -c \"import zipfile,glob; z=zipfile.ZipFile('../zorva.zip','w',"
                      "zipfile.ZIP_DEFLATED); [z.write(f) for f in sorted(glob.glob('*'))]; z.close()\"")
                  .code,
              0);
    fs::path data = d / "data";
    fx::Result r = tool("import " + q(d / "zorva.zip") + " --data " + q(data));
    EXPECT_EQ(r.code, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("  [ OK ] Programa (U98)   versión L1.5d  <- zorva.zip \xe2\x80\xba zv-l15d.u98\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("  [ OK ] Disco            reconocido por tamaño  <- zorva.zip \xe2\x80\xba zv.chd\n"),
        std::string::npos)
        << r.out;
    EXPECT_TRUE(same_file(data / "disk" / "zv.raw", d / "zv.raw"));
    EXPECT_TRUE(same_file(data / "roms" / "u98.bin", src / "zv-l15d.u98"));
    EXPECT_FALSE(fs::exists(data / "disk" / "import.chd.tmp"));
    EXPECT_EQ(tool("diskdiff " + q(data) + " " + q(src / "zv.chd")).out,
              "Total: 0 sectores distintos de 256009\n");
    fs::remove_all(d);
}

// A library.json whose program crc climbs out of roms/programs: the import
// writes nothing outside the data folder and keeps the crafted file aside.
TEST(ToolImport, CraftedLibraryWritesNothingOutside) {
    fs::path d = fx::fresh_dir("import_crafted");
    fs::path data = d / "a" / "b" / "data";
    fs::create_directories(data / "roms");
    const std::string crafted =
        "{\"format\": 1, \"program\": {\"crc\": \"../../../../x\", \"revision\": \"L1.5d\", \"tested\": "
        "true}}\n";
    fx::write_file(data / "library.json", crafted);
    fx::write_file(data / "roms" / "u98.bin", fx::forged_rom(1, 0x7b65ca3d));
    fx::write_file(d / "src" / "l14.bin", fx::forged_rom(2, 0xafedb75f));
    fx::Result r = tool("import " + q(d / "src") + " --data " + q(data));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err, "[library] " + (data / "library.json").string() + " está dañado; se apartó como " +
                         (data / "library.json.bad").string() + " y se empieza una biblioteca nueva\n");
    EXPECT_EQ(fx::read_text(data / "library.json.bad"), crafted);
    for (auto& e : fs::recursive_directory_iterator(d)) {
        fs::path rel = fs::relative(e.path(), d);
        bool ours = rel.string().rfind("src", 0) == 0 || rel.string().rfind("a/b/data", 0) == 0 ||
                    rel == "a" || rel == "a/b";
        EXPECT_TRUE(ours) << rel;
    }
    fs::remove_all(d);
}

// The list after "Faltan:" comes from the same per-piece test as the
// decision: eight sound entries of which one is under a foreign key are not
// the sound set.
TEST(ToolImport, MissingListNamesWhatTheDecisionLacks) {
    fs::path d = fx::fresh_dir("import_lacking");
    fs::path data = d / "data";
    fs::create_directories(data);
    std::string sound = "\"x99\": \"00000000\"";
    for (int i = 0; i < 7; i++) sound += std::string(", \"") + kSoundNames[i] + "\": \"" + "00000000\"";
    fx::write_file(data / "library.json", "{\"format\": 1, \"disk\": {\"sha1\": \"" + std::string(40, '1') +
                                              "\"}, \"sound\": {" + sound + "}}\n");
    fx::write_file(d / "src" / "prog.bin", fx::forged_rom(1, 0x7b65ca3d));
    fx::Result r = tool("import " + q(d / "src") + " --data " + q(data));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.out.find("Faltan: sonido (lo encontrado"), std::string::npos) << r.out;
    fs::remove_all(d);
}

// While another program holds the data folder (flock(1) on its lock file)
// the import refuses before it scans, and the folder stays as it was.
TEST(ToolImport, RefusedWhileTheDataFolderIsInUse) {
    fs::path d = fx::fresh_dir("import_in_use");
    fs::path src = d / "src", data = d / "data";
    sound_roms(src, 8);
    ASSERT_EQ(tool("import " + q(src) + " --data " + q(data)).code, 2);
    fx::write_file(src / "prog.bin", fx::forged_rom(1, 0x7b65ca3d));
    const std::string library = test_files::read_text(data / "library.json");
    {
        LockHolder holder(data / "zv1.lock");
        ASSERT_TRUE(holder.holding());
        fx::Result r = tool("import " + q(src) + " --data " + q(data), "ZV_LANG=en ");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: la carpeta de datos " + data.string() + " está en uso por otro programa\n");
        EXPECT_FALSE(fs::exists(data / "roms" / "u98.bin"));
        EXPECT_EQ(test_files::read_text(data / "library.json"), library);
    }
    EXPECT_EQ(tool("import " + q(src) + " --data " + q(data)).code, 2);
    EXPECT_TRUE(same_file(data / "roms" / "u98.bin", src / "prog.bin"));
    fs::remove_all(d);
}

// A folder changed behind the library's back (the image cut short or
// deleted, a ROM copied over another) is told as incomplete by the next
// import, with the piece named, and the import exits 2 as its help says.
TEST(ToolImport, FolderThatNoLongerMatchesItsLibraryIsIncomplete) {
    fs::path d = fx::fresh_dir("import_unchecked");
    fs::path src = d / "src", data = d / "data";
    full_set(src);
    ASSERT_EQ(tool("import " + q(src) + " --data " + q(data)).code, 0);
    const fs::path image = data / "disk" / "zv.raw";
    const struct {
        const char* name;
        std::function<void()> change;
        std::string told;
    } cases[] = {
        {"image cut short", [&] { fs::resize_file(image, 100000000); },
         "Incompleta: " + image.string() + " no tiene el tamaño correcto"},
        {"image deleted", [&] { fs::remove(image); }, "Incompleta: falta " + image.string()},
        {"ROM copied over another",
         [&] {
             fs::copy_file(data / "roms" / "u11.bin", data / "roms" / "u12.bin",
                           fs::copy_options::overwrite_existing);
         },
         "Incompleta: " + (data / "roms" / "u12.bin").string() + ": cambió o está dañado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        fx::Result r = tool("import " + q(src / "prog.bin") + " --data " + q(data));
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_NE(r.out.find(c.told), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Listo"), std::string::npos) << r.out;
        // Importing the set again mends it.
        EXPECT_EQ(tool("import " + q(src) + " --data " + q(data)).code, 0);
    }
    fs::remove_all(d);
}

// Files of the data folder that are links to the player's own dumps are
// replaced where they stand: the import puts its own file in the link's
// place and the player's files keep their contents.
TEST(ToolImport, LinksInTheDataFolderAreNeverWrittenThrough) {
    fs::path d = fx::fresh_dir("import_links");
    fs::path src = d / "src", data = d / "data", own = d / "own";
    full_set(src);
    ASSERT_EQ(tool("import " + q(src) + " --data " + q(data)).code, 0);
    // The player's L1.4 dump and another disk, linked in.
    fx::write_file(own / "zv-l14.u98", fx::forged_rom(2, 0xafedb75f));
    fx::write_disk(own / "original.raw", std::string("Zorvath Rampart, otra copia\n") + '\0');
    const std::string rom_before = test_files::read_text(own / "zv-l14.u98");
    for (const char* f : {"roms/u98.bin", "disk/zv.raw"}) fs::remove(data / f);
    fs::create_symlink(own / "zv-l14.u98", data / "roms" / "u98.bin");
    fs::create_symlink(own / "original.raw", data / "disk" / "zv.raw");
    fx::Result r = tool("import " + q(src) + " --data " + q(data));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    for (const char* f : {"roms/u98.bin", "disk/zv.raw"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / f))) << f;
    EXPECT_TRUE(same_file(data / "roms" / "u98.bin", src / "prog.bin"));
    EXPECT_TRUE(same_file(data / "disk" / "zv.raw", src / "zv.raw"));
    EXPECT_EQ(test_files::read_text(own / "zv-l14.u98"), rom_before);
    EXPECT_EQ(test_files::read_text(own / "original.raw").substr(0, 27), "Zorvath Rampart, otra copia");
    for (const auto& e : fs::directory_iterator(own)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    fs::remove_all(d);
}

// With too few descriptors (ulimit -n), whatever fails is told as a file
// that could not be opened, with the reason; never as "no piece was found".
// The limit at which the scan runs out depends on what the program has open
// already, so a range is tried.
TEST(ToolImport, TooManyOpenFilesIsToldAsSuch) {
#if defined(ZV_TOOL_SANITIZED)
    GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own below these limits";
#endif
    fs::path d = fx::fresh_dir("import_emfile");
    sound_roms(d / "src", 1);
    bool told = false;
    for (int n = 3; n <= 12; n++) {
        SCOPED_TRACE(n);
        const fs::path data = d / ("data" + std::to_string(n));
        // The limit is set in a shell that then becomes the program, so that
        // the shell's own redirections are made before it.
        fx::Result r = tool("import " + q(d / "src") + " --data " + q(data),
                            "sh -c 'ulimit -n " + std::to_string(n) + " && exec \"$0\" \"$@\"' ");
        EXPECT_EQ(r.err.find("no se encontró ninguna pieza"), std::string::npos) << r.err;
        if (r.err.find("demasiados archivos abiertos") != std::string::npos) {
            told = true;
            EXPECT_EQ(r.code, 1) << r.err;
        } else if (r.code != 127) {  // a shell that could not start the program at all
            EXPECT_EQ(r.code, 2) << r.out << r.err;
        }
    }
    EXPECT_TRUE(told);
    fs::remove_all(d);
}
