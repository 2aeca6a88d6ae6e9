// The in-game menu driven as a player without a mouse drives it: from the
// keyboard and from a gamepad (an SDL virtual game controller), and by mouse
// clicks on its tabs, in a window
// on a virtual X display of the test's own with the software renderer. The
// frame loop's event routing is replayed here one input at a time, with a
// menu frame after each, as the loop presents the frozen game.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "frontend/host.h"
#include "frontend/ini.h"
#include "frontend/ui.h"
#include "gamedata/messages.h"
#include "tests/frontend/toast_clock.h"
#include "tests/frontend/virtual_display.h"
#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

class Menu : public XvfbTest {
  protected:
    ToastClock toast_clock;
    Scratch s;
    Ini ini;
    Host host;
    SDL_Joystick* pad = nullptr;
    std::vector<uint16_t> frame = std::vector<uint16_t>(320 * 240, 0x3DEF);
    FrameAction action = FrameAction::Continue;
    int autosaves = 0;

    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(init_sdl(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Virtual pad";
        int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        ASSERT_TRUE(ini.load(s.cart_ini("; video first\n[video]\nscale = 2\nvsync = 0\nfilter = nearest\n"
                                        "[audio]\nenabled = 0\n")
                                 .string()));
        Options opts;
        std::string err;
        ASSERT_TRUE(host.init(ini, opts, &err, nullptr, nullptr)) << err;
        set_language(Lang::en);  // whatever the settings and the environment asked for
        ASSERT_TRUE(ui::ready());
        ASSERT_EQ(host.pads.size(), 1u);
        pad = SDL_GameControllerGetJoystick(host.pads[0]);
        idle();
    }
    void TearDown() override {
        host.shutdown();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    }

    // Every pending event through the frame loop's routing, then one
    // presented frame; the settings are saved when the menu has closed.
    void idle() {
        const bool was_open = host.menu_open;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (host.menu_open)
                host.menu_event(e, action);
            else
                host.handle_event(e, action);
        }
        host.present(frame.data());
        if (host.menu_action != FrameAction::Continue) {
            action = host.menu_action;
            host.menu_action = FrameAction::Continue;
        }
        if (was_open && !host.menu_open) {
            host.autosave_settings();
            ++autosaves;
        }
    }
    void push_key(SDL_Scancode sc, Uint32 type) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        e.key.windowID = SDL_GetWindowID(host.window);
        SDL_PushEvent(&e);
    }
    // Pressed in one frame, let go in the next.
    void key(SDL_Scancode sc) {
        push_key(sc, SDL_KEYDOWN);
        idle();
        push_key(sc, SDL_KEYUP);
        idle();
    }
    // Pressed and let go before the next frame, as on a busy machine.
    void tap(SDL_Scancode sc) {
        push_key(sc, SDL_KEYDOWN);
        push_key(sc, SDL_KEYUP);
        idle();
    }
    void button(SDL_GameControllerButton b) {
        SDL_JoystickSetVirtualButton(pad, b, 1);
        idle();
        // SDL holds back a guide button let go within 250 ms (and drops the
        // next press until then): a player's press is longer.
        if (b == SDL_CONTROLLER_BUTTON_GUIDE) SDL_Delay(300);
        SDL_JoystickSetVirtualButton(pad, b, 0);
        idle();
    }
    ImGuiID nav_id() const { return GImGui->NavId; }
    void push_mouse(Uint32 type, ImVec2 at) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = SDL_GetWindowID(host.window);
            e.motion.x = int(at.x);
            e.motion.y = int(at.y);
        } else {
            e.button.windowID = SDL_GetWindowID(host.window);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = int(at.x);
            e.button.y = int(at.y);
        }
        SDL_PushEvent(&e);
    }
};

// The window's last picture, for looking at the toast.
int toast_error_pixels(const Rgb& img) {
    int n = 0;
    for (int y = img.h - 40; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            const uint8_t* p = img.at(x, y);
            n += p[0] > 200 && p[1] > 80 && p[1] < 140 && p[2] > 60 && p[2] < 120;
        }
    }
    return n;
}
int toast_green_pixels(const Rgb& img) {
    int n = 0;
    for (int y = img.h - 40; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            const uint8_t* p = img.at(x, y);
            n += p[1] > 200 && p[0] > 80 && p[0] < 160 && p[2] > 80 && p[2] < 160;
        }
    }
    return n;
}

TEST_F(Menu, KeyboardChangesASettingThatIsSavedOnClosing) {
    key(SDL_SCANCODE_F10);
    ASSERT_TRUE(host.menu_open);
    // The cursor starts on the first row (no sound here, so the monitor);
    // five rows down are the scanlines: open the list, one down, choose.
    for (int i = 0; i < 5; ++i) key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_SPACE);
    EXPECT_TRUE(host.popup_open);
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_SPACE);
    EXPECT_EQ(host.settings.scanlines, 1);
    // Hotkeys do not act while the menu is open.
    key(SDL_SCANCODE_P);
    key(SDL_SCANCODE_F5);
    EXPECT_FALSE(host.paused);
    EXPECT_FALSE(fs::exists(host.state_path(0)));
    // Esc with a list open closes only the list.
    key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_SPACE);
    EXPECT_TRUE(host.popup_open);
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(host.menu_open);
    EXPECT_FALSE(host.popup_open);
    EXPECT_EQ(host.settings.crt, 0);
    EXPECT_EQ(autosaves, 0);
    // Ctrl+PageDown turns to the next tab.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_PAGEDOWN;
    e.key.keysym.mod = KMOD_LCTRL;
    SDL_PushEvent(&e);
    idle();
    idle();
    EXPECT_EQ(host.menu_shown_tab, MenuTab::controls);
    // Esc goes back to the game; the settings are saved then, in place.
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(host.menu_open);
    EXPECT_EQ(autosaves, 1);
    std::string text = test_files::read_text(s.dir / "game.ini");
    EXPECT_NE(text.find("; video first\n[video]\nscale = 2\nvsync = 0\nfilter = nearest\nscanlines = 1\n"),
              std::string::npos)
        << text;

    // F7 in the game: the toast is drawn at the bottom of the window.
    key(SDL_SCANCODE_F7);
    EXPECT_EQ(ui::toast_text(), "Slot 2 selected");
    host.shot_path = (s.dir / "toast.png").string();
    host.present(frame.data());
    Rgb img;
    ASSERT_TRUE(load_rgb(s.dir / "toast.png", &img));
    EXPECT_GT(toast_green_pixels(img), 100);
    // F9 on that empty slot: the failure is told in the error colour.
    key(SDL_SCANCODE_F9);
    EXPECT_EQ(ui::toast_text(), "Slot 2 is empty or unreadable");
    host.shot_path = (s.dir / "toast.png").string();
    host.present(frame.data());
    ASSERT_TRUE(load_rgb(s.dir / "toast.png", &img));
    EXPECT_EQ(toast_green_pixels(img), 0);
    EXPECT_GT(toast_error_pixels(img), 100);
    // F10 opens and closes.
    key(SDL_SCANCODE_F10);
    EXPECT_TRUE(host.menu_open);
    key(SDL_SCANCODE_F10);
    EXPECT_FALSE(host.menu_open);
}

TEST_F(Menu, GamepadOpensTurnsTabsCapturesAndCloses) {
    button(SDL_CONTROLLER_BUTTON_GUIDE);
    ASSERT_TRUE(host.menu_open);
    button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    idle();
    EXPECT_EQ(host.menu_shown_tab, MenuTab::controls);
    // Down to the fifth binding row ("Medium kick"), A starts its capture.
    for (int i = 0; i < 6; ++i) button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    button(SDL_CONTROLLER_BUTTON_A);
    ASSERT_EQ(host.panel.capture, 4);
    // X pressed and let go binds it here and takes it from "Quick punch".
    button(SDL_CONTROLLER_BUTTON_X);
    EXPECT_EQ(host.panel.capture, -1);
    EXPECT_EQ(host.settings.players[0].pad[4], (PadBinding{PadBinding::button, SDL_CONTROLLER_BUTTON_X}));
    EXPECT_EQ(host.settings.players[0].pad[0].code, -1);
    // B right after a capture does not close the menu; once the pause
    // after the capture is over, it does.
    button(SDL_CONTROLLER_BUTTON_B);
    EXPECT_TRUE(host.menu_open);
    for (int i = 0; i < 14; ++i) idle();
    button(SDL_CONTROLLER_BUTTON_B);
    EXPECT_FALSE(host.menu_open);
    EXPECT_EQ(autosaves, 1);
    std::string text = test_files::read_text(s.dir / "game.ini");
    EXPECT_NE(text.find("[pad.p1]\nhigh_quick = \nlow_medium = x\n"), std::string::npos) << text;
    // Start closes it too; LB turns back from the first tab to the last.
    button(SDL_CONTROLLER_BUTTON_GUIDE);
    ASSERT_TRUE(host.menu_open);
    button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    idle();
    EXPECT_EQ(host.menu_shown_tab, MenuTab::save_states);
    button(SDL_CONTROLLER_BUTTON_START);
    EXPECT_FALSE(host.menu_open);
}

// One click on a tab switches to it: the pointer comes to rest on the tab,
// then one press and one release arrive before the next frame, as a quick
// click does.
TEST_F(Menu, OneClickOnATabSwitchesToIt) {
    key(SDL_SCANCODE_F10);
    ASSERT_TRUE(host.menu_open);
    idle();
    ASSERT_EQ(GImGui->TabBars.GetAliveCount(), 1);
    const ImGuiTabBar* bar = GImGui->TabBars.GetByIndex(0);
    ASSERT_EQ(bar->Tabs.Size, 4);
    for (int tab : {1, 2, 3, 0}) {
        const ImGuiTabItem& item = bar->Tabs[tab];
        const ImVec2 at(bar->BarRect.Min.x + item.Offset + item.Width / 2,
                        (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
        push_mouse(SDL_MOUSEMOTION, at);
        idle();
        idle();
        push_mouse(SDL_MOUSEBUTTONDOWN, at);
        push_mouse(SDL_MOUSEBUTTONUP, at);
        for (int i = 0; i < 4; ++i) idle();
        EXPECT_EQ(host.menu_shown_tab, MenuTab(tab));
    }
}

TEST_F(Menu, EscDuringACaptureCancelsItAndWaitsBeforeClosing) {
    key(SDL_SCANCODE_F10);
    host.menu_tab = MenuTab::controls;
    idle();
    host.panel.capture = 2;
    idle();
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(host.panel.capture, -1);
    EXPECT_TRUE(host.menu_open);
    EXPECT_EQ(host.settings.players[0].keys[2], SDL_SCANCODE_E);
    // Twelve frames without navigation: Esc does nothing; then it closes.
    for (int i = 0; i < 4; ++i) key(SDL_SCANCODE_ESCAPE);  // two frames each
    EXPECT_TRUE(host.menu_open);
    for (int i = 0; i < 6; ++i) idle();
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(host.menu_open);
}

// A key pressed and let go within one frame still counts once: the cursor
// moves one row, Esc closes the menu.
TEST_F(Menu, AKeyTappedWithinOneFrameCounts) {
    key(SDL_SCANCODE_F10);
    ASSERT_TRUE(host.menu_open);
    for (int i = 0; i < 3; ++i) idle();
    key(SDL_SCANCODE_DOWN);
    const ImGuiID second = nav_id();
    key(SDL_SCANCODE_UP);
    const ImGuiID first = nav_id();
    ASSERT_NE(first, second);
    tap(SDL_SCANCODE_DOWN);
    idle();  // the cursor lands at the start of the next frame
    EXPECT_EQ(nav_id(), second);
    idle();
    EXPECT_EQ(nav_id(), second) << "once only";
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(host.menu_open);
}

// The bottom row: "Quit to the launcher" only for a run started from the
// launcher; the last button of the row quits there and restarts here. The
// second round also shows that the key which closed the menu is not still
// held when it opens again.
TEST_F(Menu, BottomRowOffersTheLauncherOnlyWhenThereIsOne) {
    for (bool launcher : {false, true}) {
        host.opts.from_launcher = launcher;
        action = FrameAction::Continue;
        key(SDL_SCANCODE_F10);
        ASSERT_TRUE(host.menu_open);
        for (int i = 0; i < 12; ++i) key(SDL_SCANCODE_DOWN);  // past the rows to the bottom row
        key(SDL_SCANCODE_LEFT);
        key(SDL_SCANCODE_LEFT);  // "Back to the game"
        key(SDL_SCANCODE_RIGHT);
        key(SDL_SCANCODE_RIGHT);
        key(SDL_SCANCODE_SPACE);
        idle();
        EXPECT_FALSE(host.menu_open);
        EXPECT_EQ(action, launcher ? FrameAction::Quit : FrameAction::Reset) << launcher;
    }
}

// The interface's gamepad navigation does not keep the host's gamepad open
// behind its back: closing it closes it.
TEST_F(Menu, NavigationLeavesTheGamepadToItsOwner) {
    key(SDL_SCANCODE_F10);
    for (int i = 0; i < 5; ++i) idle();
    SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    ASSERT_NE(SDL_GameControllerFromInstanceID(id), nullptr);
    SDL_GameControllerClose(host.pads[0]);
    host.pads.clear();
    EXPECT_EQ(SDL_GameControllerFromInstanceID(id), nullptr);
}

TEST_F(Menu, SavingASlotTwiceReplacesItsPicture) {
    key(SDL_SCANCODE_F10);
    host.menu_tab = MenuTab::save_states;
    idle();
    idle();                                // a tab chosen by the program shows from the next frame
    ASSERT_TRUE(host.slots[0].refreshed);  // the tab read every slot
    host.save_slot(0);
    SDL_Texture* first = host.slots[0].thumb;
    ASSERT_NE(first, nullptr);
    host.save_slot(0);
    EXPECT_NE(host.slots[0].thumb, nullptr);
    EXPECT_EQ(host.dead_textures, std::vector<SDL_Texture*>{first});
    // Gone once a frame is shown, whether or not the tab is drawn.
    host.menu_open = false;
    idle();
    EXPECT_TRUE(host.dead_textures.empty());
}

}  // namespace
