// zv1's outputs named on the command line against the files the run reads
// and the files of its data folder: refused before the run, with one line,
// exit code 1 and nothing touched; the next start plays as before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

// Every entry under `dir` with what says it is unchanged: its kind, size,
// inode and modification time, and the CRC-32 of small files' contents.
std::map<std::string, std::string> listing(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        std::string seen = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
            const std::string bytes = read_text(e.path());
            seen.append(" crc ").append(std::to_string(crc32(bytes.data(), bytes.size(), 0)));
        }
        out[fs::relative(e.path(), dir).string()] = seen;
    }
    return out;
}

}  // namespace

// The slips of the issue: the installed disk, the library, a ROM, the
// program ROM, the lock and the overlay, each named as an output.
TEST(Zv1Outputs, DataFolderFilesAreNeverOutputs) {
    Scratch s;
    const fs::path data = s.dir / "D";
    cart_data_folder(data);
    const fs::path config = s.dir / "game.ini";
    test_files::write_file(config, std::string("[audio]\nenabled = 0\n"));
    const std::vector<std::string> run = {"--data",     data.string(), "--config", config.string(),
                                          "--headless", "--frames",    "30"};
    RunResult r = s.run(run);  // a start that leaves the overlay and the lock in place
    ASSERT_EQ(r.code, 0) << r.out;
    ASSERT_TRUE(fs::exists(data / "disk" / "zv.ovl"));
    ASSERT_TRUE(fs::exists(data / "zv1.lock"));
    const std::string D = data.string();
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--wav", D + "/disk/zv.raw"}, "--wav: no se escribe en " + D + "/disk/zv.raw"},
        {{"--save-at", "5", D + "/library.json"}, "--save-at: no se escribe en " + D + "/library.json"},
        {{"--screenshot", "5", D + "/roms/u10.bin"}, "--screenshot: no se escribe en " + D + "/roms/u10.bin"},
        {{"--record", D + "/roms/u98.bin"}, "--record: no se escribe en " + D + "/roms/u98.bin"},
        {{"--record", D + "/zv1.lock"}, "--record: no se escribe en " + D + "/zv1.lock"},
        {{"--wav", D + "/disk/zv.ovl"}, "--wav: no se escribe en " + D + "/disk/zv.ovl"},
        {{"--wav", D + "/roms/programs/new.wav"}, "--wav: no se escribe en " + D + "/roms/programs/new.wav"},
    };
    const auto before = listing(data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = run;
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = s.run(args);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_EQ(r.out, "Error: " + c.line + ": es de la carpeta de datos " + D + "\n");
        EXPECT_EQ(listing(data), before);
    }
    // The folder plays as before.
    r = s.run(run);
    EXPECT_EQ(r.code, 0) << r.out;
    // Its saves folder and any other place take outputs.
    r = s.run({"--data", D, "--config", config.string(), "--headless", "--frames", "6", "--save-at", "5",
               D + "/saves/k.state", "--wav", "a.wav"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(fs::is_regular_file(data / "saves" / "k.state"));
}

// A game.ini run: its ROMs, disk image, game.ini, replay and script, spelt
// any way or reached through a link, are inputs; the --load file may be
// saved over.
TEST(Zv1Outputs, TheRunsInputsAreNeverOutputs) {
    Scratch s;
    const fs::path cart = ZV_CART_DIR;
    fs::create_directories(s.dir / "game");
    fs::copy_file(cart / "rom" / "cart.bin", s.dir / "game" / "rom.bin");
    fs::copy_file(cart / "disk" / "cart.img", s.dir / "game" / "disk.img");
    fs::copy(cart / "sound", s.dir / "game" / "sound");
    fs::path ini = s.cart_ini("", (s.dir / "game" / "rom.bin").string());
    {
        std::string text = read_text(ini);
        const std::string from = (cart / "disk/cart.img").string(),
                          to = (s.dir / "game" / "disk.img").string();
        text.replace(text.find(from), from.size(), to);
        const std::string sfrom = (cart / "sound").string(), sto = (s.dir / "game" / "sound").string();
        text.replace(text.find(sfrom), sfrom.size(), sto);
        test_files::write_file(ini, text);
    }
    test_files::write_file(s.dir / "r.rec", std::string("ZV1INPUT"));
    test_files::write_file(s.dir / "s.txt", std::string("0 10 fffffffe ffffffff\n"));
    fs::create_symlink(s.dir / "game" / "disk.img", s.dir / "disk_link");
    const std::vector<std::string> run = {"--config", ini.string(), "--headless",     "--frames", "6",
                                          "--replay", "r.rec",      "--input-script", "s.txt"};
    RunResult r = s.run(run);
    ASSERT_EQ(r.code, 0) << r.out;
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--wav", "game/disk.img"}, "--wav: no se escribe en game/disk.img: es la imagen del disco"},
        {{"--wav", "disk_link"}, "--wav: no se escribe en disk_link: es la imagen del disco"},
        {{"--record", "game/../game/rom.bin"},
         "--record: no se escribe en game/../game/rom.bin: es la ROM de programa"},
        {{"--screenshot", "3", "game/sound/u33.bin"},
         "--screenshot: no se escribe en game/sound/u33.bin: es una ROM de sonido"},
        {{"--record", "./r.rec"}, "--record: no se escribe en ./r.rec: es la repetición que se reproduce"},
        {{"--save-at", "3", "s.txt"}, "--save-at: no se escribe en s.txt: es el guion de entradas"},
        {{"--wav", "game.ini"}, "--wav: no se escribe en game.ini: es el archivo de configuración"},
        {{"--wav", "saves/zv1_disk.ovl"},
         "--wav: no se escribe en saves/zv1_disk.ovl: es el archivo de escrituras del disco"},
        {{"--wav", "same.out", "--record", "same.out"},
         "--wav: no se escribe en same.out: es también la salida de --record"},
    };
    const auto before = listing(s.dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = run;
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = s.run(args);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_EQ(r.out, "Error: " + c.line + "\n");
        auto now = listing(s.dir);
        now.erase("zv1.out");
        auto was = before;
        was.erase("zv1.out");
        EXPECT_EQ(now, was);
    }
    // A state loaded at the start is saved over at a later frame.
    r = s.run({"--config", ini.string(), "--headless", "--frames", "4", "--save-at", "3", "st.state"});
    ASSERT_EQ(r.code, 0) << r.out;
    r = s.run({"--config", ini.string(), "--headless", "--frames", "8", "--load", "st.state", "--save-at",
               "5", "st.state"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("[state] guardado st.state\n"), std::string::npos) << r.out;
}

// Names that reach the run's files only once the run has made its folders
// (a link to saves/ made before saves/ is), or by another way into the data
// folder (a second link to it, a second mount of it where the system lets
// a plain user make one in a namespace of its own): the folder that will
// hold the output and the name are compared by identity, after the folders
// exist. Refused with one line; nothing is left but the empty folders the
// run makes anyway.
TEST(Zv1Outputs, OtherWaysIntoTheRunsFoldersAreRefused) {
    Scratch s;
    const fs::path ini = s.cart_ini();
    const fs::path data = s.dir / "D";
    cart_data_folder(data);
    const std::string D = data.string();
    RunResult r = s.run({"--data", D, "--config", ini.string(), "--headless", "--frames", "30"});
    ASSERT_EQ(r.code, 0) << r.out;  // the data folder's overlay and lock are in place
    fs::create_symlink("saves", s.dir / "s2");
    fs::create_symlink(data, s.dir / "OTHER");
    fs::create_symlink(data / "saves", s.dir / "s3");
    // B: the data folder mounted a second time, for the run alone.
    fs::create_directories(s.dir / "B");
    const std::string mounted = "unshare -rm sh -c 'mount --bind \"$0\" \"$1\" && shift 2 && exec \"$@\"' " +
                                quote(D) + " " + quote((s.dir / "B").string()) + " ";
    const bool can_mount =
        std::system(("cd " + quote(s.dir.string()) + " && " + mounted + "true >/dev/null 2>&1").c_str()) == 0;
    if (!can_mount) std::fprintf(stderr, "no mount namespace for a plain user here: B/ cases left out\n");
    const std::vector<std::string> game = {"--config", ini.string(), "--headless", "--frames", "600"};
    const std::vector<std::string> in_data = {"--data",     D,          "--config", ini.string(),
                                              "--headless", "--frames", "6"};
    const std::string saves = (s.dir / "saves").string();
    const struct {
        bool data;
        std::vector<std::string> args;
        std::string line;
        bool mount = false;
    } cases[] = {
        {false,
         {"--save-at", "300", "s2/zv1_disk.ovl"},
         "--save-at: no se escribe en s2/zv1_disk.ovl: es el archivo de escrituras del disco"},
        {false,
         {"--wav", "s2/zv1.lock"},
         "--wav: no se escribe en s2/zv1.lock: es el archivo de bloqueo de la carpeta " + saves},
        {false,
         {"--record", "a.rec", "--wav", "s2/../a.rec"},
         "--wav: no se escribe en s2/../a.rec: es también la salida de --record"},
        {true,
         {"--save-at", "5", "OTHER/disk/zv.ovl"},
         "--save-at: no se escribe en OTHER/disk/zv.ovl: es de la carpeta de datos " + D},
        {true,
         {"--wav", "OTHER/roms/new.wav"},
         "--wav: no se escribe en OTHER/roms/new.wav: es de la carpeta de datos " + D},
        {true,
         {"--wav", "s3/../disk/zv.ovl"},
         "--wav: no se escribe en s3/../disk/zv.ovl: es de la carpeta de datos " + D},
        {true,
         {"--record", "s3/../roms/programs/new.rec"},
         "--record: no se escribe en s3/../roms/programs/new.rec: es de la carpeta de datos " + D},
        {true,
         {"--save-at", "5", "B/disk/zv.ovl"},
         "--save-at: no se escribe en B/disk/zv.ovl: es de la carpeta de datos " + D,
         true},
        {true,
         {"--wav", "B/roms/new.wav"},
         "--wav: no se escribe en B/roms/new.wav: es de la carpeta de datos " + D,
         true},
    };
    for (const auto& c : cases) {
        if (c.mount && !can_mount) continue;
        SCOPED_TRACE(c.args.back());
        // No saves folder yet, as after an install or in a fresh copy.
        for (const fs::path& f : {s.dir / "saves", s.dir / "capture", data / "saves"}) fs::remove_all(f);
        fs::remove(s.dir / "zv1.out");
        const auto before = listing(s.dir);
        std::vector<std::string> args = c.data ? in_data : game;
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = s.run(args, {}, c.mount ? mounted : "");
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_EQ(r.out, "Error: " + c.line + "\n");
        fs::remove(s.dir / "zv1.out");
        // The folders the run makes before it looks, empty.
        std::error_code ec;
        for (const fs::path& f : {s.dir / "saves", s.dir / "capture", data / "saves"}) fs::remove(f, ec);
        EXPECT_EQ(listing(s.dir), before);
    }
}
