// zv_tool import on full, partial and empty sets: its report, its exit
// code and the data folder it leaves.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "gamedata/install.h"
#include "gamedata/stop_request.h"
#include "tests/common/lock_holder.h"
#include "tests/gamedata/install_fixtures.h"
#include "tests/tool/tool_run.h"
#include "tool/tool.h"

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

void expect_no_temporaries(const fs::path& dir) {
    for (auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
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
    expect_no_temporaries(data);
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

TEST(ToolImport, EmptySetFailsAndDataWithoutAFolderIsRefused) {
    fs::path d = fx::fresh_dir("import_empty");
    fs::create_directories(d / "empty");
    fx::Result r = tool("import " + q(d / "empty") + " --data " + q(d / "data"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error: no se encontró ninguna pieza de Zorvath Rampart\n");
    EXPECT_FALSE(fs::exists(d / "data"));

    // "--data" at the end, with an empty folder (an unset variable) or
    // written as one word with its folder, is refused: the default folder
    // is never written in its place, nor is the word taken as a source.
    sound_roms(d / "src", 1);
    const std::string usage = "uso: zv_tool import <carpeta|zip|chd|img>... [--data <carpeta>]\n";
    const std::string glued = "--data=" + (d / "data").string();
    const struct {
        std::string args;
        std::string err;
    } cases[] = {
        {" --data", "import: falta <carpeta> tras --data\n" + usage},
        {" --data ''", "import: falta <carpeta> tras --data\n" + usage},
        {" " + q(glued), "import: opción desconocida: " + glued + "\n" + usage},
        {" --datos " + q(d / "data"), "import: opción desconocida: --datos\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        r = tool("import " + q(d / "src") + c.args, "LOCALAPPDATA=" + q(d / "local") + " ");
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(d / "local"));
        EXPECT_FALSE(fs::exists(d / "data"));
    }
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
// that could not be opened, with the reason; never as "no piece was found"
// nor as a zip that is not one. The limit at which the scan runs out
// depends on what the program has open already, so a range is tried.
TEST(ToolImport, TooManyOpenFilesIsToldAsSuch) {
#if defined(ZV_TOOL_SANITIZED)
    GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own below these limits";
#endif
    fs::path d = fx::fresh_dir("import_emfile");
    sound_roms(d / "src", 1);
    ASSERT_EQ(fx::run("cd " + q(d / "src") + " && zip -q ../zorva.zip u10.rom").code, 0);
    for (const char* source : {"src", "zorva.zip"}) {
        SCOPED_TRACE(source);
        bool told = false;
        for (int n = 3; n <= 12; n++) {
            SCOPED_TRACE(n);
            const fs::path data = d / ("data" + std::to_string(n));
            // The limit is set in a shell that then becomes the program, so
            // that the shell's own redirections are made before it.
            fx::Result r = tool("import " + q(d / source) + " --data " + q(data),
                                "sh -c 'ulimit -n " + std::to_string(n) + " && exec \"$0\" \"$@\"' ");
            EXPECT_EQ(r.err.find("no se encontró ninguna pieza"), std::string::npos) << r.err;
            EXPECT_EQ((r.out + r.err).find("no es un zip"), std::string::npos) << r.out << r.err;
            if (r.err.find("demasiados archivos abiertos") != std::string::npos) {
                told = true;
                EXPECT_EQ(r.code, 1) << r.err;
            } else if (r.code != 127) {  // a shell that could not start the program at all
                EXPECT_EQ(r.code, 2) << r.out << r.err;
            }
            fs::remove_all(data);
        }
        EXPECT_TRUE(told);
    }
    fs::remove_all(d);
}

namespace {

// zv_tool started with `signal` already pending (blocked, then raised, as a
// signal that comes before the import can act), or with it ignored (nohup).
// The pending case starts from the signal's default action, whatever this
// process was left with (nohup ignores SIGHUP, a background job SIGINT, and
// an ignored signal stays ignored through exec).
std::string with_signal(const char* signal, bool ignored) {
    return std::string("python3 -c \"import os,signal,sys; s=getattr(signal,sys.argv[1]); ") +
           (ignored ? "signal.signal(s,signal.SIG_IGN); "
                    : "signal.signal(s,signal.SIG_DFL); signal.pthread_sigmask(signal.SIG_BLOCK,[s]); "
                      "os.kill(os.getpid(),s); ") +
           "os.execv(sys.argv[2],sys.argv[2:])\" " + signal + " ";
}

}  // namespace

// SIGTERM, SIGHUP and SIGINT stop the import at its first safe point, with
// one line and exit code 1, and the folder untouched; one that the program
// was started with ignored (nohup) lets it run to its end.
TEST(ToolImport, StopSignalsEndItAtASafePoint) {
    fs::path d = fx::fresh_dir("import_signals");
    fs::path src = d / "src";
    sound_roms(src, 8);
    const struct {
        const char* signal;
        bool ignored;
    } cases[] = {{"SIGTERM", false}, {"SIGHUP", false}, {"SIGINT", false}, {"SIGHUP", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + (c.ignored ? " ignored" : ""));
        const fs::path data = d / ("data" + std::to_string(n++));
        fx::Result r = fx::run(with_signal(c.signal, c.ignored) + q(std::string(ZV_TOOL)) + " import " +
                               q(src) + " --data " + q(data));
        if (c.ignored) {
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_TRUE(same_file(data / "roms" / "u36.bin", src / "u36.rom"));
            continue;
        }
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Interrumpido por " + std::string(c.signal) + ": no se cambió nada en " +
                             data.string() + "\n");
        EXPECT_FALSE(fs::exists(data));
    }
    fs::remove_all(d);
}

namespace {

// zv_tool import run in this process, with the installer's step hook.
fx::Result import_here(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"zv_tool", "import"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    fx::Result r;
    r.code = cmd_import(int(argv.size()), argv.data());
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

const char* g_signal_at = "";
bool signal_at_step(const char* step) {
    if (std::string(step) == g_signal_at) std::raise(SIGTERM);
    return true;
}

}  // namespace

// A signal in the disk phase: before the new image is whole the old disk
// stays, with no temporary file and no install record, and the line says
// so; after it the install is finished first.
TEST(ToolImport, SignalDuringTheDiskPhase) {
    fs::path d = fx::fresh_dir("import_signal_disk");
    fs::path src = d / "src", data = d / "data";
    full_set(src);
    ASSERT_EQ(tool("import " + q(src) + " --data " + q(data)).code, 0);
    fx::write_disk(d / "other" / "zv.raw", "Zorvath Rampart, otra copia");
    fx::write_file(data / "disk" / "zv.ovl", std::string("ZV1OVL01 the player's writes"));
    const std::string library = test_files::read_text(data / "library.json");
    const std::string shown = data.string();
    const struct {
        const char* step;
        std::string line;
        bool installed;
    } cases[] = {
        {"write image",
         "Interrumpido por SIGTERM: el disco no se instaló; el de " + shown +
             " sigue como estaba (las ROMs sí quedaron guardadas)\n",
         false},
        {"save library", "Interrumpido por SIGTERM: la instalación en " + shown + " ya había terminado\n",
         true},
    };
    struct Cleared {
        ~Cleared() {
            g_install_step = nullptr;
            clear_stop();
        }
    } cleared;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        g_signal_at = c.step;
        g_install_step = signal_at_step;
        fx::Result r = import_here({(src / "prog.bin").string(), (d / "other").string(), "--data", shown});
        g_install_step = nullptr;
        clear_stop();
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.line);
        expect_no_temporaries(data);
        EXPECT_FALSE(fs::exists(data / "disk" / "install.pending"));
        const std::string head = test_files::read_text(data / "disk" / "zv.raw").substr(0, 27);
        if (c.installed) {
            EXPECT_EQ(head, "Zorvath Rampart, otra copia");
            EXPECT_FALSE(fs::exists(data / "disk" / "zv.ovl"));
        } else {
            EXPECT_EQ(head.substr(0, 16), "Zorvath Rampart\n");
            EXPECT_EQ(test_files::read_text(data / "library.json"), library);
            EXPECT_EQ(test_files::read_text(data / "disk" / "zv.ovl"), "ZV1OVL01 the player's writes");
        }
    }
    fs::remove_all(d);
}

// A stop asked for at any stage of the import, up to its very end, is
// told with one line and exit code 1, never answered with "Listo".
TEST(ToolImport, StopAtEveryStageIsTold) {
    fs::path d = fx::fresh_dir("import_stop_stages");
    fs::path src = d / "src";
    full_set(src);
    struct Cleared {
        ~Cleared() {
            g_import_stage = nullptr;
            clear_stop();
        }
    } cleared;
    static const char* s_stop_at = "";
    const auto nothing = [](const fs::path& data) { return "no se cambió nada en " + data.string(); };
    const auto finished = [](const fs::path& data) {
        return "la instalación en " + data.string() + " ya había terminado";
    };
    const struct {
        const char* stage;
        std::function<std::string(const fs::path&)> told;
    } cases[] = {
        {"start", nothing},   {"scan", nothing},   {"report", nothing},
        {"install", nothing}, {"check", finished}, {"result", finished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        const fs::path data = d / (std::string("data_") + c.stage);
        s_stop_at = c.stage;
        g_import_stage = [](const char* stage) {
            if (std::string(stage) == s_stop_at) std::raise(SIGTERM);
        };
        fx::Result r = import_here({src.string(), "--data", data.string()});
        g_import_stage = nullptr;
        clear_stop();
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_EQ(r.err, "Interrumpido por SIGTERM: " + c.told(data) + "\n");
        EXPECT_EQ(r.out.find("Listo"), std::string::npos) << r.out;
    }
    fs::remove_all(d);
}

// Too little memory for the disk image (an address-space limit): told as
// such, exit code 1, and no temporary file left, whatever form the disk has.
TEST(ToolImport, LowMemoryIsToldAsSuch) {
#if defined(ZV_TOOL_SANITIZED)
    GTEST_SKIP() << "the sanitizers' shadow memory needs the address space";
#endif
    fs::path d = fx::fresh_dir("import_low_memory");
    fx::write_disk(d / "zv.raw", std::string("Zorvath Rampart\n") + '\0');
    ASSERT_EQ(
        fx::run("python3 " + q(std::string(ZV_CHD_WRITER)) + " " + q(d / "zv.raw") + " " + q(d / "zv.chd"))
            .code,
        0);
    ASSERT_EQ(
        fx::run("cd " + q(d) +
                " && python3 -c \"import zipfile; z=zipfile.ZipFile('zorva.zip','w',zipfile.ZIP_DEFLATED); "
                "z.write('zv.chd'); z.close()\"")
            .code,
        0);
    for (const char* source : {"zv.raw", "zv.chd", "zorva.zip"}) {
        SCOPED_TRACE(source);
        const fs::path data = d / (std::string("data_") + source);
        fx::Result r = tool("import " + q(d / source) + " --data " + q(data), "ulimit -v 100000; ");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "Error: memoria insuficiente\n");
        expect_no_temporaries(data);
        EXPECT_FALSE(fs::exists(data / "disk" / "zv.raw"));
    }
    fs::remove_all(d);
}

// A zip whose ROMs are encrypted with a password (by the zip program): the
// install names the entry as encrypted, not as damaged.
TEST(ToolImport, EncryptedEntryIsToldAsEncrypted) {
    fs::path d = fx::fresh_dir("import_encrypted");
    sound_roms(d / "src", 1);
    ASSERT_EQ(fx::run("cd " + q(d / "src") + " && zip -q -P secreto ../zorva.zip u10.rom").code, 0);
    fx::Result r = tool("import " + q(d / "zorva.zip") + " --data " + q(d / "data"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Error: zorva.zip \xe2\x80\xba u10.rom: cifrado con contraseña, no se puede leer\n");
    fs::remove_all(d);
}

// A CHD one of whose hunks the map puts inside the map itself, with no
// data SHA-1 to tell: no disk candidate, and nothing is installed.
TEST(ToolImport, ChdHunkInsideItsMapIsRefused) {
    fs::path d = fx::fresh_dir("import_chd_map");
    fx::write_disk(d / "zv.raw", std::string("Zorvath Rampart\n") + '\0');
    ASSERT_EQ(
        fx::run("python3 " + q(std::string(ZV_CHD_WRITER)) + " " + q(d / "zv.raw") + " " + q(d / "zv.chd"))
            .code,
        0);
    // No data SHA-1 (bytes 64..83), and hunk 0 at block 1: the map's bytes.
    std::string chd = test_files::read_text(d / "zv.chd");
    chd.replace(64, 20, std::string(20, '\0'));
    chd.replace(124, 4, std::string("\0\0\0\x01", 4));
    fx::write_file(d / "zv.chd", chd);
    fx::Result r = tool("import " + q(d / "zv.chd") + " --data " + q(d / "data"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("  [AVISO] " + (d / "zv.chd").string() +
                         ": está dañado (bloque 0: datos dentro de la cabecera o del mapa)\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(d / "data" / "disk" / "zv.raw"));
    fs::remove_all(d);
}
