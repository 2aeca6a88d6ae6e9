// zv1 as a program on the test cartridge, headless: pictures, state files,
// several sessions, and the failures that end a run before it starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "frontend/settings.h"
#include "tests/common/lock_holder.h"
#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

uint32_t default_dsw() {
    return Settings{}.dsw();
}

// Every pixel of a 320x240 screenshot against the cartridge's picture,
// compared at the board's 5 bits per channel.
void expect_cart_picture(const fs::path& shot, uint32_t n) {
    Rgb img;
    ASSERT_TRUE(load_rgb(shot, &img)) << shot;
    ASSERT_EQ(img.w, 320);
    ASSERT_EQ(img.h, 240);
    std::vector<uint16_t> ref = cart_picture(n, default_dsw());
    int bad = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint16_t p = ref[size_t(y) * 320 + size_t(x)];
            const uint8_t* q = img.at(x, y);
            if (q[0] >> 3 != red5(p) || q[1] >> 3 != green5(p) || q[2] >> 3 != blue5(p)) ++bad;
        }
    }
    EXPECT_EQ(bad, 0) << "pixels differing from the cartridge's frame " << n;
}

}  // namespace

// The picture handed over when the board's counter reads N was drawn for
// frame N - 1.
TEST(Zv1Headless, ScreenshotIsTheCartridgeFrame) {
    Scratch s;
    fs::path ini = s.cart_ini();
    for (const char* name : {"shot.png", "shot.bmp"}) {
        SCOPED_TRACE(name);
        RunResult r =
            s.run({"--config", ini.string(), "--headless", "--frames", "61", "--screenshot", "37", name});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find(std::string("[ui] captura ") + name), std::string::npos) << r.out;
        expect_cart_picture(s.dir / name, 36);
    }
    // A ".PNG" ending is a PNG too; anything else is a BMP.
    RunResult r =
        s.run({"--config", ini.string(), "--headless", "--frames", "3", "--screenshot", "2", "a.PNG"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(read_text(s.dir / "a.PNG").substr(1, 3), "PNG");
    r = s.run({"--config", ini.string(), "--headless", "--frames", "3", "--screenshot", "2", "b.img"});
    EXPECT_EQ(read_text(s.dir / "b.img").substr(0, 2), "BM");
}

TEST(Zv1Headless, StateFileAtAFrameAndBack) {
    Scratch s;
    fs::path ini = s.cart_ini();
    RunResult r =
        s.run({"--config", ini.string(), "--headless", "--frames", "40", "--save-at", "40", "st.state"});
    EXPECT_EQ(r.code, 0) << r.out;
    ASSERT_NE(r.out.find("[state] guardado st.state\n"), std::string::npos) << r.out;
    // The state holds RAM2, which starts with the cartridge's result block.
    std::string state = read_text(s.dir / "st.state");
    uint32_t magic = CART_RESULT_MAGIC;
    bool found = false;
    for (size_t at = state.find(std::string(reinterpret_cast<const char*>(&magic), 4));
         at != std::string::npos;
         at = state.find(std::string(reinterpret_cast<const char*>(&magic), 4), at + 1)) {
        if (at + sizeof(CartResult) > state.size()) break;
        CartResult res;
        std::memcpy(&res, state.data() + at, sizeof res);
        if (res.stage == CART_STAGE_FRAMES && res.frames >= 38 && res.frames <= 41 && res.other_exc == 0)
            found = true;
    }
    EXPECT_TRUE(found) << "no result block of a cartridge in its frame loop at frame 40";
    // Loaded on the first frame, the run goes on from frame 40: the next
    // frame is 41 (past the limit of 3, so it is the last) and shows
    // picture 40.
    r = s.run({"--config", ini.string(), "--headless", "--load", "st.state", "--frames", "3", "--screenshot",
               "41", "back.png"});
    EXPECT_EQ(r.code, 0) << r.out;
    expect_cart_picture(s.dir / "back.png", 40);
    // A state that cannot be saved is reported and ends the run as a failure.
    r = s.run(
        {"--config", ini.string(), "--headless", "--frames", "50", "--save-at", "3", "no/such/dir/st.state"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("[state] error al guardar no/such/dir/st.state\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error: no se pudo guardar el savestate no/such/dir/st.state: "), std::string::npos)
        << r.out;
}

TEST(Zv1Headless, SessionsWriteOneScreenshotEach) {
    Scratch s;
    fs::path ini = s.cart_ini();
    fs::create_directories(s.dir / "out");
    RunResult r = s.run({"--config", ini.string(), "--headless", "--sessions", "3", "--frames", "12",
                         "--screenshot", "10", "out/shot.png"});
    EXPECT_EQ(r.code, 0) << r.out;
    for (int i = 0; i < 3; ++i)
        expect_cart_picture(s.dir / "out" / ("shot_" + std::to_string(i) + ".png"), 9);
    EXPECT_FALSE(fs::exists(s.dir / "out/shot.png"));
}

TEST(Zv1Headless, FailuresBeforeTheRun) {
    Scratch s;
    fs::path ini = s.cart_ini();
    fs::path no_rom = s.dir / "sub" / "game.ini";
    fs::create_directories(no_rom.parent_path());
    fs::copy_file(s.cart_ini("", (s.dir / "missing.bin").string()), no_rom);
    fs::path disk_folder = s.dir / "folder" / "game.ini";
    fs::create_directories(disk_folder.parent_path());
    {
        std::ofstream f(disk_folder);
        f << "[paths]\nrom = " << ZV_CART_DIR << "/rom/cart.bin\ndisk = " << s.dir.string() << "\n";
    }
    s.cart_ini();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string text;  // expected in the output
    } cases[] = {
        {{"--config", "nope/game.ini", "--headless"},
         1,
         "No encontré nope/game.ini (copia config/game.example.ini a game.ini)\n"},
        {{"--config", no_rom.string(), "--headless", "--frames", "5"},
         1,
         "Error: no se pudo abrir " + (s.dir / "missing.bin").string() + "\n"},
        {{"--config", ini.string(), "--headless", "--bogus"}, 1, "zv1 [opciones]\n"},
        {{"--config", ini.string(), "--help"},
         0,
         "  --net-loss <pct>      pruebas: pérdida artificial de paquetes\n"},
        {{"--config", ini.string(), "--sessions", "3"}, 1, "--sessions solo con --headless\n"},
        {{"--config", ini.string(), "--join", "h", "--load", "s.state"},
         1,
         "--load no se puede usar en red (los dos lados deben arrancar igual)\n"},
        {{"--config", ini.string(), "--headless", "--host", "70000"}, 1, "puerto no válido: 70000"},
        {{"--config", ini.string(), "--headless", "--frames", "5", "--load", "typo.state"},
         1,
         "Error: no se pudo abrir el savestate typo.state: No such file or directory\n"},
        {{"--config", disk_folder.string(), "--headless", "--frames", "5"},
         1,
         "Error: " + s.dir.string() + " es una carpeta, no un archivo\n"},
        {{"--config", ini.string(), "--headless", "--join", "10.0.0.2:99999"}, 1, "puerto no válido: 99999"},
        // What is read must be a regular file of sensible size: a pipe would
        // keep the read waiting, a device would feed it for ever.
        {{"--config", "pipe", "--headless"}, 1, "pipe no es un archivo normal\n"},
        {{"--config", "/dev/zero", "--headless"}, 1, "/dev/zero no es un archivo normal\n"},
        {{"--config", "big.ini", "--headless"},
         1,
         "big.ini: demasiado grande para un archivo de configuración (más de 1 MiB)\n"},
        {{"--config", ini.string(), "--headless", "--load", "pipe"},
         1,
         "Error: no se pudo cargar el savestate: pipe no es un archivo normal\n"},
    };
    ASSERT_EQ(mkfifo((s.dir / "pipe").c_str(), 0600), 0);
    {
        std::ofstream big(s.dir / "big.ini", std::ios::binary);
        big << "[video]\nscale = 2\n";
    }
    fs::resize_file(s.dir / "big.ini", (size_t{1} << 20) + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        // A wait or a read that never ends fails the case instead of the suite.
        RunResult r = s.run(c.args, {}, "timeout -s KILL 120 ");
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("[disk]"), std::string::npos) << "no board may start: " << r.out;
    }
}

// Files the command line asks for during the run: a state file the board
// refuses, a state file or a screenshot that cannot be written. Each ends
// the run with its message and exit code 1; a device or pipe named as the
// target stays what it is.
TEST(Zv1Headless, FailedCommandLineFilesFailTheRun) {
    Scratch s;
    fs::path ini = s.cart_ini();
    RunResult r =
        s.run({"--config", ini.string(), "--headless", "--frames", "4", "--save-at", "3", "st.state"});
    ASSERT_EQ(r.code, 0) << r.out;
    // Right size and header, damaged body: refused by the board's full check.
    std::string state = read_text(s.dir / "st.state");
    ASSERT_GT(state.size(), 8192u);
    std::fill(state.begin() + 4096, state.end(), '\xff');
    std::ofstream(s.dir / "bad.state", std::ios::binary) << state;
    ASSERT_EQ(mkfifo((s.dir / "pipe").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{"--load", "bad.state"}, "Error: no se pudo cargar el savestate bad.state: "},
        {{"--save-at", "3", "pipe"},
         "Error: no se pudo guardar el savestate pipe: no se pudo reemplazar pipe: no es un archivo "
         "normal\n"},
        {{"--screenshot", "3", "no/such/dir/shot.png"},
         "Error: no se pudo guardar la captura no/such/dir/shot.png: no se pudo crear "
         "no/such/dir/shot.png: no existe el archivo o la carpeta\n"},
        {{"--screenshot", "3", "pipe"},
         "Error: no se pudo guardar la captura pipe: no se pudo reemplazar pipe: no es un archivo normal\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {"--config", ini.string(), "--headless", "--frames", "200"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = s.run(args, {"ZV_LANG=es"});
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_fifo(s.dir / "pipe"));
    }
    // A --load that the board refuses ends before the second frame: no
    // picture of a run from power-on is taken.
    r = s.run({"--config", ini.string(), "--headless", "--frames", "20", "--load", "bad.state",
               "--screenshot", "2", "wrong.png"});
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(fs::exists(s.dir / "wrong.png"));
}

// Requested files that cannot be written (past a file-size limit, as on a
// full disk, or into a missing folder) are told when it happens, naming the
// file as given; the run goes on to its end (a later file is written) and
// then fails. No temporary file is left.
TEST(Zv1Headless, FailedOutputsAreToldAndTheRunGoesOn) {
    Scratch s;
    fs::path ini = s.cart_ini();
    struct Case {
        std::vector<std::string> args;
        std::string limits, later, text;
    } cases[] = {
        {{"--save-at", "5", "st.state", "--screenshot", "30", "later.png"},
         "ulimit -f 2000; ",
         "later.png",
         "Error: no se pudo guardar el savestate st.state: no se pudo escribir st.state: archivo demasiado "
         "grande\n"},
        {{"--screenshot", "5", "no/such/dir/a.png", "--save-at", "30", "later.st"},
         "",
         "later.st",
         "Error: no se pudo guardar la captura no/such/dir/a.png: no se pudo crear no/such/dir/a.png: no "
         "existe el archivo o la carpeta\n"},
        // 4 KiB: the recording (24 bytes a frame) outgrows it, the picture
        // (about 1 KiB) does not.
        {{"--record", "full.rec", "--screenshot", "299", "later.png"},
         "ulimit -f 8; ",
         "later.png",
         "[input] error al escribir full.rec: archivo demasiado grande\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        std::vector<std::string> args = {"--config", ini.string(), "--headless", "--frames", "300"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = s.run(args, {"ZV_LANG=es"}, c.limits);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.text), r.out.rfind(c.text)) << "told once: " << r.out;
        EXPECT_TRUE(fs::exists(s.dir / c.later)) << r.out;
        fs::remove(s.dir / c.later);
        EXPECT_TRUE(test_files::temporaries(s.dir).empty());
    }
}

// Files planted at the plain temporary names beside what the run writes
// (links to files elsewhere) are never written through: the state file and
// the overlay file are new regular files and the linked files stay as they
// were; the link beside the state file the player named is the player's
// and stays too. A second run whose game writes what the overlay already
// holds writes no overlay file at all.
TEST(Zv1Headless, TemporaryNamesAreNeverWrittenThrough) {
    Scratch s;
    fs::path ini = s.cart_ini();
    fs::create_directories(s.dir / "saves");
    std::ofstream(s.dir / "a.keep") << "precious a";
    std::ofstream(s.dir / "b.keep") << "precious b";
    fs::create_symlink(s.dir / "a.keep", s.dir / "saves" / "zv1_disk.ovl.tmp");
    fs::create_symlink(s.dir / "b.keep", s.dir / "st.state.tmp");
    RunResult r =
        s.run({"--config", ini.string(), "--headless", "--frames", "5", "--save-at", "3", "st.state"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_text(s.dir / "a.keep"), "precious a");
    EXPECT_EQ(read_text(s.dir / "b.keep"), "precious b");
    const fs::path overlay = s.dir / "saves" / "zv1_disk.ovl";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(overlay)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.dir / "st.state")));
    EXPECT_EQ(fs::file_size(s.dir / "st.state"), 8936792u);
    EXPECT_TRUE(fs::is_symlink(s.dir / "st.state.tmp"));

    auto inode = [&] {
        struct stat st {};
        ::stat(overlay.c_str(), &st);
        return st.st_ino;
    };
    const auto first = inode();
    fs::create_symlink(s.dir / "a.keep", s.dir / "saves" / "zv1_disk.ovl.tmp");
    r = s.run({"--config", ini.string(), "--headless", "--frames", "5"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(inode(), first) << "the overlay file was written again";
    // The run's start clears its own temporary name; what the link led to
    // stays as it was.
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.dir / "saves" / "zv1_disk.ovl.tmp")));
    EXPECT_EQ(read_text(s.dir / "a.keep"), "precious a");
}

// The state file a player names gets a temporary file of its own beside
// it: the player's "notes.tmp" stays as it was, and what a killed save of
// the same file left (its own pattern, held by no writer) goes with the
// next save of that file, and nothing else does.
TEST(Zv1Headless, StateFileTemporariesAreTheirOwn) {
    Scratch s;
    const fs::path ini = s.cart_ini();
    test_files::write_file(s.dir / "notes.tmp", std::string("the player's notes"));
    test_files::write_file(s.dir / "k.state.tmp.zv0123abcd", std::string(1000, 'k'));  // a killed save's
    test_files::write_file(s.dir / "other.state.tmp.zv0123abcd", std::string("another file's"));
    RunResult r = s.run({"--config", ini.string(), "--headless", "--frames", "6", "--save-at", "5", "notes"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(read_text(s.dir / "notes.tmp"), "the player's notes");
    EXPECT_TRUE(fs::exists(s.dir / "k.state.tmp.zv0123abcd"));
    r = s.run({"--config", ini.string(), "--headless", "--frames", "6", "--save-at", "5", "k.state"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(test_files::temporaries(s.dir),
              (std::vector<std::string>{"notes.tmp", "other.state.tmp.zv0123abcd"}));
    EXPECT_EQ(fs::file_size(s.dir / "k.state"), fs::file_size(s.dir / "notes"));
}

// Disk writes that cannot be kept, as on a full disk: the overlay's
// temporary file cannot be written past a file-size limit. The cartridge's
// write fails during the run, and so does the final flush: one "[disk]"
// line for the whole episode, a message with the reason and exit code 1 at
// the end, the old file as it was and no temporary file beside it.
TEST(Zv1Headless, DiskWritesThatCannotBeKeptFailTheRun) {
    Scratch s;
    fs::path overlay = s.dir / "saves" / "zv1_disk.ovl", real = overlay;
    fs::create_directories(s.dir / "saves");
    // Twenty sectors near the disk's end that the cartridge does not use:
    // the overlay is then larger than the limit below, its output is not.
    std::string old = "ZV1OVL01";
    for (uint32_t lba = 1990; lba < 2010; ++lba) {
        old.append(reinterpret_cast<const char*>(&lba), 4);
        old.append(512, char(lba));
    }
    test_files::write_file(real, old);
    RunResult r = s.run({"--config", s.cart_ini().string(), "--headless", "--frames", "30"}, {"ZV_LANG=es"},
                        "ulimit -f 8; ");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("Error: no se guardaron las escrituras del disco en " + overlay.string() +
                         ": no se pudo escribir " + overlay.string() + ": archivo demasiado grande\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(test_files::temporaries(s.dir / "saves").empty());
    size_t first = r.out.find("[disk] no se guardaron");
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[disk] no se guardaron", first + 1), std::string::npos) << r.out;
    EXPECT_EQ(read_text(real), old);
}

// The README's road to play a data folder: the default configuration that
// the build puts beside the program, copied into the folder's config/, and
// --data with --config. The data folder holds the cartridge's files under
// the library's names, recorded as an import records them (the image padded
// to the disk's size, the ROMs under their own CRC-32s).
TEST(Zv1Headless, DataFolderWithTheExampleConfiguration) {
    Scratch s;
    fs::path cart = ZV_CART_DIR, data = s.dir / "data";
    fs::path example = cart.parent_path() / "config" / "game.example.ini";
    ASSERT_TRUE(fs::exists(example)) << "the build installs the default configuration beside zv1";
    RunResult r = s.run({"--data", data.string(), "--headless", "--frames", "5"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("(copia config/game.example.ini a game.ini)\n"), std::string::npos) << r.out;

    cart_data_folder(data);
    fs::create_directories(data / "config");
    fs::copy_file(example, data / "config" / "game.ini");
    fs::path config = data / "config" / "game.ini";
    r = s.run({"--data", data.string(), "--config", config.string(), "--headless", "--frames", "5",
               "--screenshot", "5", "shot.png"});
    EXPECT_EQ(r.code, 0) << r.out;
    expect_cart_picture(s.dir / "shot.png", 4);
    EXPECT_TRUE(fs::is_directory(data / "saves"));
    // Without --config the data folder's own config/game.ini is found, from
    // any working folder.
    Scratch other("_elsewhere");
    r = other.run({"--data", data.string(), "--headless", "--frames", "5", "--screenshot", "5", "shot.png"});
    EXPECT_EQ(r.code, 0) << r.out;
    expect_cart_picture(other.dir / "shot.png", 4);

    // The folder changed behind the library's back: the start is refused
    // with the piece named, before a frame runs (the image is not hashed).
    const fs::path image = data / "disk" / "zv.raw";
    const std::string tail = ": la biblioteca de " + data.string() + " está incompleta";
    const struct {
        const char* name;
        std::function<void()> change, undo;
        std::string told;
    } cases[] = {
        {"ROM copied over another",
         [&] {
             fs::copy_file(data / "roms" / "u11.bin", data / "roms" / "u12.bin",
                           fs::copy_options::overwrite_existing);
         },
         [&] {
             fs::copy_file(cart / "sound" / "u12.bin", data / "roms" / "u12.bin",
                           fs::copy_options::overwrite_existing);
         },
         // Told once the ROMs are loaded, in the language of the settings.
         (data / "roms" / "u12.bin").string() + ": "},
        {"image cut short", [&] { fs::resize_file(image, 100000000); },
         [&] { fs::resize_file(image, 131076608); }, image.string() + " no tiene el tamaño correcto" + tail},
        {"image deleted", [&] { fs::rename(image, s.dir / "zv.raw"); },
         [&] { fs::rename(s.dir / "zv.raw", image); }, "falta " + image.string() + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        r = s.run({"--data", data.string(), "--config", config.string(), "--headless", "--frames", "5"});
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find("Error: " + c.told), std::string::npos) << r.out;
        c.undo();
    }
    r = s.run({"--data", data.string(), "--config", config.string(), "--headless", "--frames", "5"});
    EXPECT_EQ(r.code, 0) << r.out;
}

// While another program holds the folder a run writes into (flock(1) on
// its lock file), the run refuses at once and writes nothing: a game.ini
// run its overlay's folder, a data folder run the data folder. Once the
// other program has ended, the run goes ahead.
TEST(Zv1Headless, RefusedWhileItsFolderIsInUse) {
    Scratch s;
    const fs::path ini = s.cart_ini();
    const fs::path saves = s.dir / "saves", data = s.dir / "data";
    fs::create_directories(saves);
    fs::create_directories(data);
    test_files::write_file(data / "library.json", std::string("{\"format\": 1}\n"));
    struct Case {
        fs::path folder;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {saves, {"--config", ini.string(), "--headless", "--frames", "5"}},
        {data, {"--data", data.string(), "--config", ini.string(), "--headless", "--frames", "5"}},
    };
    for (const Case& c : cases) {
        LockHolder holder(c.folder / "zv1.lock");
        ASSERT_TRUE(holder.holding());
        RunResult r = s.run(c.args, {"ZV_LANG=en"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out,
                  "Error: la carpeta de datos " + c.folder.string() + " está en uso por otro programa\n");
    }
    EXPECT_FALSE(fs::exists(saves / "zv1_disk.ovl"));
    EXPECT_FALSE(fs::exists(data / "saves"));
    EXPECT_EQ(read_text(data / "library.json"), "{\"format\": 1}\n");
    EXPECT_EQ(s.run(cases[0].args).code, 0);
}

// A pipe at the lock's name that no one writes (read-only, so that a
// writer could not take it) is no lock: the start is refused at once with
// the reason, for the saves folder of a game.ini run and for a data folder.
TEST(Zv1Headless, LockThatIsAPipeIsRefusedAtOnce) {
    Scratch s;
    const fs::path ini = s.cart_ini();
    const fs::path saves = s.dir / "saves", data = s.dir / "data";
    cart_data_folder(data);
    fs::create_directories(saves);
    const struct {
        fs::path folder;
        std::vector<std::string> args;
    } cases[] = {
        {saves, {"--config", ini.string(), "--headless", "--frames", "5"}},
        {data, {"--data", data.string(), "--config", ini.string(), "--headless", "--frames", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const fs::path lock = c.folder / "zv1.lock";
        ASSERT_EQ(mkfifo(lock.c_str(), 0444), 0);
        RunResult r = s.run(c.args, {}, "timeout -s KILL 60 ");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "Error: no se puede bloquear la carpeta de datos " + c.folder.string() + ": " +
                             lock.string() + ": no es un archivo normal\n");
        EXPECT_TRUE(fs::is_fifo(lock));
        fs::remove(lock);
        EXPECT_EQ(s.run(c.args).code, 0);
    }
}

TEST(Zv1Headless, FrameStatistics) {
    Scratch s;
    fs::path ini = s.cart_ini();
    RunResult r = s.run({"--config", ini.string(), "--headless", "--frames", "6"}, {"ZV_FRAMESTATS=1"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("[frames] 6 cuadros\n"), std::string::npos) << r.out;
    for (const char* series : {"emular                ", "entre imagenes        ", "edad de la entrada    "})
        EXPECT_NE(r.out.find(std::string("[frames] ") + series + " p1 "), std::string::npos) << series;
    EXPECT_NE(r.out.find(" cuadros no alcanzaron a emularse a tiempo:"), std::string::npos);
    // Two records or fewer: nothing.
    r = s.run({"--config", ini.string(), "--headless", "--frames", "2"}, {"ZV_FRAMESTATS=1"});
    EXPECT_EQ(r.out.find("[frames]"), std::string::npos) << r.out;
}

// A file the command line asks for is written, or the run fails with a
// message: the rollback test plays the frame of its limit to the end, so
// its state file and screenshot of that frame exist and are those of the
// local run (both players idle); a frame the run never reaches ends it
// with exit code 1, in either mode.
TEST(Zv1Headless, RequestedFilesAreWrittenOrTheRunFails) {
    Scratch s;
    const std::vector<std::string> base = {"--config", s.cart_ini().string(), "--headless"};
    auto run = [&](const std::vector<std::string>& more) {
        std::vector<std::string> a = base;
        a.insert(a.end(), more.begin(), more.end());
        return s.run(a);
    };
    RunResult r =
        run({"--frames", "120", "--save-at", "120", "local.st", "--screenshot", "120", "local.png"});
    ASSERT_EQ(r.code, 0) << r.out;
    r = run({"--rollback-test", "6", "--frames", "120", "--save-at", "120", "x.st", "--screenshot", "120",
             "x.png"});
    EXPECT_EQ(r.code, 0) << r.out;
    ASSERT_TRUE(fs::exists(s.dir / "x.st") && fs::exists(s.dir / "x.png")) << r.out;
    EXPECT_TRUE(read_text(s.dir / "x.st") == read_text(s.dir / "local.st"));
    expect_cart_picture(s.dir / "x.png", 119);
    EXPECT_NE(r.out.find("[net] fin: frame 120,"), std::string::npos) << r.out;

    struct Case {
        std::vector<std::string> args;
        std::string file, text;
    } cases[] = {
        {{"--frames", "50", "--screenshot", "60", "a.png"},
         "a.png",
         "Error: no se guardó la captura a.png: la partida terminó sin el frame 60\n"},
        {{"--frames", "50", "--save-at", "60", "a.st"},
         "a.st",
         "Error: no se guardó el savestate a.st: la partida terminó sin el frame 60\n"},
        {{"--rollback-test", "--frames", "50", "--screenshot", "60", "b.png"},
         "b.png",
         "Error: no se guardó la captura b.png: la partida terminó sin el frame 60\n"},
        {{"--rollback-test", "3", "--frames", "50", "--save-at", "50", "b.st", "--save-at", "51", "c.st"},
         "c.st",
         "Error: no se guardó el savestate c.st: la partida terminó sin el frame 51\n"},
        {{"--rollback-test", "--frames", "50", "--save-at", "40", "no/such/d.st"},
         "no/such/d.st",
         "Error: no se pudo guardar el savestate no/such/d.st: "},
        {{"--rollback-test", "--frames", "50", "--screenshot", "40", "no/such/d.png"},
         "no/such/d.png",
         "Error: no se pudo guardar la captura no/such/d.png: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        r = run(c.args);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(s.dir / c.file));
    }
}

// Too little memory (ulimit -v) for a start from a full data folder: the
// usual "Error: …" naming what could not be allocated, exit code 1, and
// nothing changed in the folder; never an abort. Where the limit bites
// depends on the libraries the program maps, so a range is tried.
TEST(Zv1Headless, LowMemoryAtStartUpIsToldAndChangesNothing) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space than any limit here";
#endif
    Scratch s;
    const fs::path data = s.dir / "data";
    cart_data_folder(data);
    fs::create_directories(data / "saves");
    const fs::path config = data / "config" / "game.ini";
    test_files::write_file(config, std::string("[audio]\nenabled = 0\n"));
    auto listing = [&] {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(data)) {
            const std::string rel = fs::relative(e.path(), data).string();
            if (rel.rfind("disk/zv.raw", 0) == 0) continue;  // big; its size is checked at every start
            out[rel] = e.is_directory() ? "dir" : read_text(e.path());
        }
        return out;
    };
    RunResult r =
        s.run({"--data", data.string(), "--config", config.string(), "--headless", "--frames", "3"});
    ASSERT_EQ(r.code, 0) << r.out;
    const auto before = listing();
    int told = 0;
    for (int kb = 100000; kb <= 320000; kb += 20000) {
        SCOPED_TRACE(kb);
        r = s.run({"--data", data.string(), "--config", config.string(), "--headless", "--frames", "3"}, {},
                  "ulimit -v " + std::to_string(kb) + " && ");
        EXPECT_EQ(r.out.find("terminate called"), std::string::npos) << r.out;
        EXPECT_TRUE(r.code == 0 || r.code == 1) << r.code << " " << r.out;
        if (r.code == 1) {
            EXPECT_NE(r.out.find("Error: memoria insuficiente para "), std::string::npos) << r.out;
            ++told;
        }
        EXPECT_EQ(listing(), before);
    }
    EXPECT_GT(told, 0);

    // The same with a state file to load at the first frame (its load
    // reads the whole file into memory first), in finer steps around where
    // the start-up itself stops fitting.
    r = s.run({"--data", data.string(), "--config", config.string(), "--headless", "--frames", "3",
               "--save-at", "2", (s.dir / "st.state").string()});
    ASSERT_EQ(r.code, 0) << r.out;
    for (int kb = 200000; kb <= 300000; kb += 4000) {
        SCOPED_TRACE(kb);
        r = s.run({"--data", data.string(), "--config", config.string(), "--headless", "--frames", "3",
                   "--load", (s.dir / "st.state").string()},
                  {}, "ulimit -v " + std::to_string(kb) + " && ");
        EXPECT_EQ(r.out.find("terminate called"), std::string::npos) << r.out;
        EXPECT_TRUE(r.code == 0 || r.code == 1) << r.code << " " << r.out;
        if (r.code == 1) {
            // At start-up, or as the reason the state could not be loaded.
            const size_t error = r.out.find("Error: ");
            EXPECT_NE(error, std::string::npos) << r.out;
            EXPECT_NE(r.out.find("memoria insuficiente para ", error), std::string::npos) << r.out;
        }
    }
}

// With too few descriptors (ulimit -n) the sound folder that cannot be read
// is told with its reason, never as a missing ROM. The limit at which it
// happens depends on what the program has open already: a range is tried.
TEST(Zv1Headless, TooManyOpenFilesIsNoMissingRom) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtimes need descriptors of their own below these limits";
#endif
    Scratch s;
    const fs::path ini = s.cart_ini();
    const std::string sound = (fs::path(ZV_CART_DIR) / "sound").string();
    bool told = false;
    for (int n = 4; n <= 12; n++) {
        SCOPED_TRACE(n);
        // Set in a shell that then becomes the program, after the outer
        // shell's redirections.
        RunResult r = s.run({"--config", ini.string(), "--headless", "--frames", "2"}, {"ZV_LANG=es"},
                            "sh -c 'ulimit -n " + std::to_string(n) + " && exec \"$0\" \"$@\"' ");
        EXPECT_EQ(r.out.find("[dcs] falta la ROM"), std::string::npos) << r.out;
        if (r.out.find("[dcs] no se pudo leer la carpeta " + sound +
                       ": demasiados archivos abiertos (sin sonido)\n") != std::string::npos)
            told = true;
    }
    EXPECT_TRUE(told);
}
