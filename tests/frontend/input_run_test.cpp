// zv1 on the test cartridge with input scripts, recordings and replays: the
// cartridge draws the player words it read, so its picture shows what
// reached it; the same run replayed gives the same pictures and states.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "frontend/settings.h"
#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

constexpr uint32_t kIdle = 0xFFFFFFFF;

// Pixels of a screenshot differing from the cartridge's frame n drawn for
// these words and DIP word (compared at the board's 5 bits per channel).
int picture_diff(const fs::path& shot, uint32_t n, uint32_t p1, uint32_t p2, uint32_t dsw) {
    Rgb img;
    if (!load_rgb(shot, &img) || img.w != CART_W || img.h != CART_H) return -1;
    std::vector<uint16_t> ref(CART_W * CART_H);
    cart_draw(ref.data(), n, p1, p2, dsw);
    int bad = 0;
    for (int y = 0; y < CART_H; ++y) {
        for (int x = 0; x < CART_W; ++x) {
            uint16_t p = ref[size_t(y) * CART_W + size_t(x)];
            const uint8_t* q = img.at(x, y);
            if (q[0] >> 3 != red5(p) || q[1] >> 3 != green5(p) || q[2] >> 3 != blue5(p)) ++bad;
        }
    }
    return bad;
}

// A recording made by hand: `frames` records from `rec(i)`.
std::string recording(size_t frames, const std::function<void(size_t, uint32_t*)>& rec) {
    std::string b = "ZV1INPUT";
    for (size_t i = 0; i < frames; ++i) {
        uint32_t w[6] = {uint32_t(i), 0, kIdle, kIdle, 0, 0};
        rec(i, w + 2);
        b.append(reinterpret_cast<const char*>(w), sizeof w);
    }
    return b;
}

using test_files::write_file;

const uint32_t kDsw = Settings{}.dsw();

TEST(InputRun, ScriptMasksReachTheCartridgeAndAreRecorded) {
    Scratch s;
    fs::path ini = s.cart_ini();
    write_file(s.dir / "s.txt",
               "# player 1 start over 100..200, high quick over 140..160; player 2 down\n"
               "100 200 fffffbff ffffff7f\n"
               "140 160 fffffffe ffffffff\n");
    RunResult r = s.run({"--config", ini.string(), "--headless", "--frames", "210", "--input-script", "s.txt",
                         "--record", "a.rec", "--screenshot", "150", "a.png"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(picture_diff(s.dir / "a.png", 149, 0xFFFFFBFE, 0xFFFFFF7F, kDsw), 0);

    std::string rec = read_text(s.dir / "a.rec");
    ASSERT_EQ(rec.substr(0, 8), "ZV1INPUT");
    ASSERT_EQ((rec.size() - 8) % 24, 0u);
    size_t count = (rec.size() - 8) / 24;
    ASSERT_GE(count, 205u);
    for (size_t i = 0; i < count; ++i) {
        uint64_t frame;
        uint32_t w[4];
        std::memcpy(&frame, &rec[8 + 24 * i], 8);
        std::memcpy(w, &rec[16 + 24 * i], 16);
        uint32_t p1 = kIdle, p2 = kIdle;
        if (frame >= 100 && frame <= 200) p1 &= 0xFFFFFBFF, p2 &= 0xFFFFFF7F;
        if (frame >= 140 && frame <= 160) p1 &= 0xFFFFFFFE;
        ASSERT_EQ(w[0], p1) << "frame " << frame;
        ASSERT_EQ(w[1], p2) << "frame " << frame;
        ASSERT_EQ(w[2], 0u);
        ASSERT_EQ(w[3], 0u);
        if (i > 0) {
            uint64_t before;
            std::memcpy(&before, &rec[8 + 24 * (i - 1)], 8);
            ASSERT_EQ(frame, before + 1);
        }
    }
}

TEST(InputRun, ReplayGivesTheSameRun) {
    Scratch s;
    fs::path ini = s.cart_ini();
    write_file(s.dir / "s.txt", "30 220 ffffffe0 fffff0ff\n");
    std::vector<std::string> common = {"--config", ini.string(), "--headless", "--frames", "210"};
    auto run = [&](std::vector<std::string> extra, const char* tag) {
        std::vector<std::string> a = common;
        for (const char* opt : {"--screenshot", "--save-at"}) {
            a.push_back(opt);
            a.push_back("200");
            a.push_back(std::string(tag) + (opt[2] == 's' && opt[3] == 'c' ? ".png" : ".state"));
        }
        a.insert(a.end(), extra.begin(), extra.end());
        return s.run(a);
    };
    RunResult a = run({"--input-script", "s.txt", "--record", "a.rec"}, "a");
    ASSERT_EQ(a.code, 0) << a.out;
    RunResult b = run({"--replay", "a.rec", "--record", "b.rec"}, "b");
    ASSERT_EQ(b.code, 0) << b.out;
    EXPECT_TRUE(read_text(s.dir / "a.rec") ==
                read_text(s.dir / "b.rec"));  // the replayed words, recorded again
    EXPECT_TRUE(read_text(s.dir / "a.png") == read_text(s.dir / "b.png"));
    // Without the replay the picture differs: the script's words showed.
    RunResult c = run({}, "c");
    ASSERT_EQ(c.code, 0) << c.out;
    EXPECT_FALSE(read_text(s.dir / "a.png") == read_text(s.dir / "c.png"));
    ASSERT_NE(a.out.find("[state] guardado"), std::string::npos) << a.out;
    EXPECT_TRUE(read_text(s.dir / "a.state") == read_text(s.dir / "b.state"));
    EXPECT_FALSE(read_text(s.dir / "a.state") == read_text(s.dir / "c.state"));
}

TEST(InputRun, ReplayOverridesScriptAndTestSwitchUntilItEnds) {
    Scratch s;
    fs::path ini = s.cart_ini();
    // 100 records: player 1 holds right, player 2 coin, test switch on from
    // record 50 on; the script would hold player 1's high quick throughout.
    write_file(s.dir / "r.rec", recording(100, [](size_t i, uint32_t* w) {
                   w[0] = 0xFFFFFDFF;
                   w[1] = 0xFFFFF7FF;
                   w[2] = i >= 50 ? 7 : 0;  // any non-zero word is on
               }));
    write_file(s.dir / "s.txt", "0 1000 fffffffe ffffffff\n");
    struct Case {
        int shot;
        uint32_t p1, p2, dsw;
    } cases[] = {
        {30, 0xFFFFFDFF, 0xFFFFF7FF, kDsw},
        {80, 0xFFFFFDFF, 0xFFFFF7FF, kDsw & ~0x8000u},
        {130, 0xFFFFFFFE, kIdle, kDsw},  // the replay has ended: the script takes over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        RunResult r = s.run({"--config", ini.string(), "--headless", "--frames", "140", "--replay", "r.rec",
                             "--input-script", "s.txt", "--record", "out.rec", "--screenshot",
                             std::to_string(c.shot), "a.png"});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(picture_diff(s.dir / "a.png", uint32_t(c.shot - 1), c.p1, c.p2, c.dsw), 0);
        EXPECT_NE(r.out.find("[input] fin de la repetición\n"), std::string::npos) << r.out;
    }

    // What the game saw, recorded: the replay's words and switch, then the script's.
    std::string out = read_text(s.dir / "out.rec");
    ASSERT_EQ(out.size(), 8u + 140u * 24u);
    uint32_t w[4];
    std::memcpy(w, &out[8 + 24 * 80 + 8], 16);
    EXPECT_EQ(w[0], 0xFFFFFDFFu);
    EXPECT_EQ(w[2], 1u);
    std::memcpy(w, &out[8 + 24 * 120 + 8], 16);
    EXPECT_EQ(w[0], 0xFFFFFFFEu);
    EXPECT_EQ(w[2], 0u);
}

// A replay that is missing or no recording is refused before the run, with
// its reason, as a state file to load is; one cut short plays up to its
// last whole record.
TEST(InputRun, ForeignTruncatedAndMissingFiles) {
    Scratch s;
    fs::path ini = s.cart_ini();
    std::string random(5000, '\0');
    uint32_t x = 12345;
    for (char& c : random) {
        x = x * 1103515245 + 12345;
        c = char(x >> 24);
    }
    struct Case {
        const char* name;
        std::string replay;   // file bytes; none when null
        const char* message;  // expected on the output, or null for no "[input]" line
        uint32_t p1_at_60;    // for a run that played; 0 for a refused one
    } cases[] = {
        {"foreign magic", "ZV1STATE" + std::string(24 * 100, '\0'),
         "Error: r.rec no es una grabación de entradas válida\n", 0},
        {"shorter than the magic", "ZV1IN", "Error: r.rec no es una grabación de entradas válida\n", 0},
        {"random bytes", random, "Error: r.rec no es una grabación de entradas válida\n", 0},
        {"missing", "", "Error: no se pudo abrir la grabación r.rec: no existe el archivo o la carpeta\n", 0},
        {"truncated after 40 records",
         recording(40, [](size_t, uint32_t* w) { w[0] = 0xFFFFFFFD; }) + std::string(11, '\xFF'),
         "[input] fin de la repetición\n", kIdle},
        {"truncated after 100 records, still playing",
         recording(100, [](size_t, uint32_t* w) { w[0] = 0xFFFFFFFD; }) + "x", nullptr, 0xFFFFFFFD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(s.dir / "r.rec");
        fs::remove(s.dir / "a.png");
        if (std::string(c.name) != "missing") write_file(s.dir / "r.rec", c.replay);
        RunResult r = s.run({"--config", ini.string(), "--headless", "--frames", "62", "--replay", "r.rec",
                             "--screenshot", "60", "a.png"},
                            {"ZV_LANG=es"});
        if (c.p1_at_60 == 0) {
            EXPECT_EQ(r.code, 1) << r.out;
            EXPECT_EQ(r.out, c.message);  // before the board starts
            EXPECT_FALSE(fs::exists(s.dir / "a.png"));
            continue;
        }
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(picture_diff(s.dir / "a.png", 59, c.p1_at_60, kIdle, kDsw), 0);
        if (c.message)
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find("[input]"), std::string::npos) << r.out;
    }
    RunResult r =
        s.run({"--config", ini.string(), "--headless", "--frames", "5", "--record", "no/such/dir/x.rec"},
              {"ZV_LANG=es"});
    // A recording that cannot be made fails the run (at its end), with the
    // reason.
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("[input] no se pudo crear no/such/dir/x.rec: no existe el archivo o la carpeta\n"),
              std::string::npos)
        << r.out;
}

// Input files that cannot serve: missing, no regular files (a pipe would
// keep the open waiting, a device would feed the read for ever) and scripts
// larger than any real one. Each is refused with its reason before
// anything is read, and the run does not start: an automated run without
// its script or its replay would report what it never played.
TEST(InputRun, InputsThatCannotServeAreRefused) {
    Scratch s;
    fs::path ini = s.cart_ini();
    ASSERT_EQ(mkfifo((s.dir / "pipe").c_str(), 0600), 0);
    {
        std::ofstream big(s.dir / "big.txt", std::ios::binary);
        big << "0 1000 fffffffe ffffffff\n";
    }
    fs::resize_file(s.dir / "big.txt", (size_t{16} << 20) + 1);
    fs::create_directories(s.dir / "folder");
    const struct {
        const char* option;
        const char* file;
        const char* line;
    } cases[] = {
        {"--replay", "pipe", "Error: no se pudo reproducir la grabación: pipe no es un archivo normal\n"},
        {"--input-script", "pipe",
         "Error: no se pudo usar el guion de entradas: pipe no es un archivo normal\n"},
        {"--input-script", "/dev/urandom",
         "Error: no se pudo usar el guion de entradas: /dev/urandom no es un archivo normal\n"},
        {"--input-script", "folder",
         "Error: no se pudo usar el guion de entradas: folder es una carpeta, no un archivo\n"},
        {"--input-script", "none.txt",
         "Error: no se pudo abrir el guion de entradas none.txt: no existe el archivo o la carpeta\n"},
        {"--input-script", "big.txt",
         "Error: big.txt: demasiado grande para un guion de entradas (más de 16 MiB)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove(s.dir / "a.png");
        RunResult r = s.run({"--config", ini.string(), "--headless", "--frames", "62", c.option, c.file,
                             "--screenshot", "60", "a.png"},
                            {"ZV_LANG=es"}, "timeout -s KILL 120 ");
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_EQ(r.out, c.line);  // before the board starts
        EXPECT_FALSE(fs::exists(s.dir / "a.png"));
        EXPECT_TRUE(fs::is_fifo(s.dir / "pipe"));
    }
}

// Recording over the replay would empty it: the run is refused before it
// starts, and the replay is left whole.
TEST(InputRun, RecordingOverTheReplayIsRefused) {
    Scratch s;
    fs::path ini = s.cart_ini();
    std::string rec = recording(150, [](size_t, uint32_t* w) { w[1] = 0xFFFFFFFB; });
    write_file(s.dir / "r.rec", rec);
    fs::create_directories(s.dir / "sub");
    RunResult r = s.run({"--config", ini.string(), "--headless", "--frames", "62", "--replay", "r.rec",
                         "--record", "sub/../r.rec", "--screenshot", "60", "a.png"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.out, "Error: --record: no se escribe en sub/../r.rec: es la repetición que se reproduce\n");
    EXPECT_EQ(read_text(s.dir / "r.rec"), rec);
    EXPECT_FALSE(fs::exists(s.dir / "a.png"));
}

}  // namespace
