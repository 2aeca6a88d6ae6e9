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
// inode and modification time, and the contents of small files.
std::map<std::string, std::string> listing(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        std::string seen = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                           std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) seen += " " + read_text(e.path());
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
