// Save-state slots on the running test cartridge (headless): a slot saved at
// one frame and loaded later puts the board back exactly, so the frame after
// the load is byte for byte the frame after the save; the slot's picture is
// that frame; a damaged slot file is refused and leaves the others usable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frontend/host.h"
#include "frontend/ini.h"
#include "frontend/ui.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "tests/frontend/toast_clock.h"
#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

// A host that plays a script of slot operations from inside the frame
// callback, as the hotkeys do.
class SlotHost : public Host {
  public:
    fs::path dir;
    std::vector<std::string> log;  // what happened, for the test to check
    std::vector<uint16_t> saved_picture;
    bool refused_damaged = false;
    int loads = 0;

    FrameAction on_vblank(const uint16_t* frame, InputFrame& in) override {
        FrameAction action = Host::on_vblank(frame, in);
        const uint64_t F = machine.frame;
        auto ref = [&](uint64_t f, int pass) {
            return (dir / ("ref" + std::to_string(f) + "_" + std::to_string(pass))).string();
        };
        if (F == 10 && loads == 0) {
            save_slot(3);
            EXPECT_TRUE(machine.save_state((dir / "ref10").string()));
            saved_picture.assign(machine.last_frame(), machine.last_frame() + 320 * 240);
        }
        if (F == 11) {
            EXPECT_TRUE(machine.save_state(ref(11, loads)));
        }
        if (F == 20 && loads == 0) {
            // Slot 6 holds a damaged copy of slot 3: right size and header,
            // a sound-board record that no board could have written.
            std::vector<uint8_t> bytes = test_files::read_bytes(state_path(3));
            EXPECT_EQ(bytes.size(), Machine::kStateFileBytes);
            for (size_t i = bytes.size() - 64; i < bytes.size(); ++i) bytes[i] = 0xA5;
            std::memset(bytes.data() + bytes.size() - 13976 - 4, 0xFF, 4);
            EXPECT_TRUE(test_files::write_file(state_path(6), bytes.data(), bytes.size()));
            FrameAction unchanged = FrameAction::Continue;
            refused_damaged = !load_slot(6, unchanged) && unchanged == FrameAction::Continue;
            log.push_back(ui::toast_text());
            EXPECT_TRUE(load_slot(3, action));
            log.push_back(ui::toast_text());
            ++loads;
        }
        if (loads == 1 && F == 12) action = FrameAction::Quit;
        return action;
    }
};

TEST(Slots, LoadGivesTheSavedStateAndDamagedFilesAreRefused) {
    ToastClock toast_clock;
    Scratch s;
    Ini ini;
    ASSERT_TRUE(ini.load(s.cart_ini().string()));
    SlotHost host;
    host.dir = s.dir;
    Options opts;
    opts.headless = true;
    opts.frames = 200;  // a bound in case the script goes wrong
    std::string err;
    ASSERT_TRUE(host.init(ini, opts, &err, nullptr, nullptr)) << err;
    set_language(Lang::en);  // whatever the settings and the environment asked for

    // Never saved: refused with the slot's number as the player sees it.
    FrameAction action = FrameAction::Continue;
    EXPECT_FALSE(host.load_slot(0, action));
    EXPECT_EQ(action, FrameAction::Continue);
    EXPECT_TRUE(host.machine.pending_state.empty());

    ASSERT_TRUE(host.machine.run());
    EXPECT_EQ(host.loads, 1);
    EXPECT_TRUE(host.refused_damaged);
    EXPECT_EQ(host.log, (std::vector<std::string>{"Slot 7 is empty or unreadable", "Loaded slot 4"}));
    EXPECT_EQ(host.machine.frame, 12u);

    // Frame 11 after the load is frame 11 of the first pass, byte for byte.
    std::vector<uint8_t> first = test_files::read_bytes(s.dir / "ref11_0");
    std::vector<uint8_t> again = test_files::read_bytes(s.dir / "ref11_1");
    ASSERT_EQ(first.size(), Machine::kStateFileBytes);
    EXPECT_TRUE(first == again);
    // The slot file is what the board held when it was saved.
    EXPECT_EQ(test_files::read_bytes(host.state_path(3)), test_files::read_bytes(s.dir / "ref10"));

    // The slot's picture is the frame shown when it was saved, in the
    // board's colour layout; headless runs make no textures.
    Rgb pic;
    ASSERT_TRUE(load_rgb(host.thumb_path(3), &pic));
    ASSERT_EQ(pic.w, 320);
    ASSERT_EQ(pic.h, 240);
    int bad = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            uint16_t p = host.saved_picture[size_t(y) * 320 + size_t(x)];
            const uint8_t* q = pic.at(x, y);
            if (q[0] >> 3 != red5(p) || q[1] >> 3 != green5(p) || q[2] >> 3 != blue5(p)) ++bad;
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(host.slots[3].thumb, nullptr);
    EXPECT_TRUE(host.slots[3].valid);
    EXPECT_EQ(host.slots[3].date.size(), 16u);  // "YYYY-MM-DD hh:mm"

    // The slot table sees a damaged file of the right size and header as a
    // slot with a state (it is refused only when loaded), a short one as
    // empty.
    std::vector<uint8_t> bytes = test_files::read_bytes(host.state_path(3));
    bytes.resize(bytes.size() - 1);
    ASSERT_TRUE(test_files::write_file(host.state_path(8), bytes.data(), bytes.size()));
    host.refresh_slot(8);
    EXPECT_FALSE(host.slots[8].valid);
    EXPECT_EQ(host.slots[8].date, "");
    host.shutdown();
}

// A pipe at a slot's picture name (beside a valid state file) does not hold
// the save-states tab up: the picture is refused at once and the slot is
// shown without it. Run in a child with an alarm, so that a wait in the
// open fails the test instead of stopping it.
TEST(Slots, PipeAtAPictureNameIsRefusedAtOnce) {
    Scratch s;
    Ini ini;
    ASSERT_TRUE(ini.load(s.cart_ini().string()));
    Host host;
    Options opts;
    opts.headless = true;
    std::string err;
    ASSERT_TRUE(host.init(ini, opts, &err, nullptr, nullptr)) << err;
    ASSERT_TRUE(host.machine.save_state(host.state_path(3)));
    ASSERT_EQ(mkfifo(host.thumb_path(3).c_str(), 0600), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(20);
        SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
        host.renderer = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
        if (!host.renderer) _exit(3);
        host.refresh_slot(3);
        _exit(host.slots[3].valid && host.slots[3].thumb == nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "the child waited on the pipe until its alarm";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_TRUE(fs::is_fifo(host.thumb_path(3)));
    host.shutdown();
}

// F12 never replaces a picture already in the saves folder (the frame
// counter starts again at every reset and load), and says where it went.
TEST(Screenshots, F12TakesAFreeNameAndSaysWhere) {
    ToastClock toast_clock;
    set_language(Lang::en);
    Scratch s;
    Ini ini;
    ASSERT_TRUE(ini.load(s.cart_ini().string()));
    Host host;
    Options opts;
    opts.headless = true;
    std::string err;
    ASSERT_TRUE(host.init(ini, opts, &err, nullptr, nullptr)) << err;
    set_language(Lang::en);  // whatever the settings asked for
    const fs::path saves = path_from_utf8(host.saves_dir);
    ASSERT_EQ(host.machine.frame, 0u);
    ASSERT_TRUE(test_files::write_file(saves / "shot_000000.png", std::string("earlier picture")));
    SDL_Event f12{};
    f12.type = SDL_KEYDOWN;
    f12.key.keysym.scancode = SDL_SCANCODE_F12;
    std::vector<std::string> toasts;
    for (int i = 0; i < 2; ++i) {
        FrameAction action = FrameAction::Continue;
        host.handle_event(f12, action);
        toasts.push_back(ui::toast_text());
    }
    EXPECT_EQ(test_files::read_text(saves / "shot_000000.png"), "earlier picture");
    const std::string first = host.saves_dir + "/shot_000000_2.png",
                      second = host.saves_dir + "/shot_000000_3.png";
    EXPECT_EQ(toasts, (std::vector<std::string>{"Screenshot: " + first, "Screenshot: " + second}));
    for (const std::string& p : {first, second}) {
        Rgb pic;
        ASSERT_TRUE(load_rgb(path_from_utf8(p), &pic)) << p;
        EXPECT_EQ(pic.w, 320);
    }
    // A saves folder that cannot be written: nothing claimed, and the
    // notice says so.
    host.saves_dir = (s.dir / "none").string();
    EXPECT_EQ(host.save_screenshot_key(), "");
    EXPECT_EQ(ui::toast_text().rfind("Screenshot not saved: ", 0), 0u) << ui::toast_text();
    EXPECT_FALSE(fs::exists(s.dir / "none"));
    host.shutdown();
}

TEST(Screenshots, FormatByNameAndFailureIsReported) {
    Scratch s;
    std::vector<uint16_t> frame(320 * 240);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint16_t(i * 37);
    struct {
        const char* name;
        bool png;
    } cases[] = {{"a.png", true}, {"b.PNG", true}, {"c.bmp", false}, {"d.pn", false}, {"e.png.bmp", false}};
    for (const auto& c : cases) {
        fs::path p = s.dir / c.name;
        ASSERT_TRUE(Host::save_screenshot(frame.data(), p.string())) << c.name;
        std::vector<uint8_t> b = test_files::read_bytes(p);
        ASSERT_GE(b.size(), 4u);
        if (c.png)
            EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 4), "PNG") << c.name;
        else
            EXPECT_EQ(std::string(b.begin(), b.begin() + 2), "BM") << c.name;
        Rgb img;
        ASSERT_TRUE(load_rgb(p, &img));
        EXPECT_EQ(img.at(5, 0)[0] >> 3, red5(frame[5]));
        EXPECT_EQ(img.at(5, 0)[2] >> 3, blue5(frame[5]));
    }
    // A folder that does not exist: false, and the file is not claimed.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Host::save_screenshot(frame.data(), (s.dir / "none/x.png").string()));
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("[ui] captura"), std::string::npos) << out;
    EXPECT_NE(out.find("[ui] no se pudo guardar la captura"), std::string::npos) << out;
}

}  // namespace
