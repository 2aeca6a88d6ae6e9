// Binding capture driven by hand-built SDL events, the binding labels and
// restoring the defaults.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "frontend/settings.h"

namespace {

// The event starts zeroed and only the scancode and repeat flag are filled in. The
// layout-dependent keysym.sym stays 0, so bindings can be checked by scancode alone.
SDL_Event key(SDL_Scancode sc, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

// `ms` becomes the event's timestamp, from which the length of a hold follows, so no test has to
// wait in real time. Pad 7 is an arbitrary instance id; a press and its release must carry the
// same one to count as a pair.
SDL_Event button(bool down, int b, uint32_t ms, SDL_JoystickID pad = 7) {
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = uint8_t(b);
    e.cbutton.which = pad;
    e.cbutton.timestamp = ms;
    return e;
}

// `v` is narrowed to int16_t, so it must lie within -32768..32767; 32767 is a trigger pulled
// fully.
SDL_Event axis(int a, int v, SDL_JoystickID pad = 7) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = uint8_t(a);
    e.caxis.value = int16_t(v);
    e.caxis.which = pad;
    return e;
}

// A bare Settings has no keys bound, so both players must be reset before a test can see a binding
// move or stay.
Settings defaults() {
    Settings s;
    s.reset_bindings(0);
    s.reset_bindings(1);
    return s;
}

// The value-initialised binding, which is what a row holds after capture has taken its pad control
// away.
constexpr PadBinding kUnbound{};

TEST(Capture, TableOfEvents) {
    // `result` is what capture must return for the event: 0 when it is ignored or more is awaited,
    // 1 when a binding was made or removed, 2 when the capture was cancelled.
    struct Step {
        SDL_Event e;
        int result;
    };
    struct Case {
        const char* name;
        // 0 accepts keys and pad, 1 the keyboard only, 2 the gamepad only; Escape and Backspace
        // still work with 2.
        int device;
        int row;
        std::vector<Step> steps;
        std::function<void(const PlayerControls&, const Settings&)> check;
    };
    const PlayerControls d = defaults().players[0];
    // Holds its own copy of the defaults and compares the bindings only; device and pad_index are
    // not looked at.
    auto unchanged = [d](const PlayerControls& c, const Settings&) {
        EXPECT_EQ(c.keys, d.keys);
        EXPECT_EQ(c.pad, d.pad);
    };
    const Case cases[] = {
        {"key binds and leaves its old row",
         0,
         3,
         {{key(SDL_SCANCODE_Q), 1}},
         [](const PlayerControls& c, const Settings&) {
             // Q is the default of row 0. Binding it to row 3 must empty row 0, so that one key
             // never serves two rows of the same player.
             EXPECT_EQ(c.keys[3], SDL_SCANCODE_Q);
             EXPECT_EQ(c.keys[0], 0);
         }},
        {"Escape cancels", 0, 3, {{key(SDL_SCANCODE_ESCAPE), 2}}, unchanged},
        {"a key repeat is not taken", 0, 3, {{key(SDL_SCANCODE_Q, true), 0}}, unchanged},
        {"Backspace unbinds key and pad",
         0,
         2,
         {{key(SDL_SCANCODE_BACKSPACE), 1}},
         [](const PlayerControls& c, const Settings&) {
             EXPECT_EQ(c.keys[2], 0);
             EXPECT_EQ(c.pad[2], kUnbound);
         }},
        {"gamepad only ignores other keys",
         2,
         3,
         {{key(SDL_SCANCODE_Q), 0}, {key(SDL_SCANCODE_ESCAPE), 2}},
         unchanged},
        {"gamepad only still unbinds",
         2,
         1,
         {{key(SDL_SCANCODE_BACKSPACE), 1}},
         [](const PlayerControls& c, const Settings&) { EXPECT_EQ(c.keys[1], 0); }},
        {"button binds on release within a second",
         0,
         0,
         {{button(true, SDL_CONTROLLER_BUTTON_A, 1000), 0},
          {button(false, SDL_CONTROLLER_BUTTON_A, 1999), 1}},
         [](const PlayerControls& c, const Settings& s) {
             // The hold lasts 1999 - 1000 = 999 ms, just under the limit; the next case holds for
             // exactly 1000 ms and is cancelled.
             EXPECT_EQ(c.pad[0], (PadBinding{PadBinding::button, SDL_CONTROLLER_BUTTON_A}));
             EXPECT_EQ(c.pad[3], kUnbound);  // its old row
             // A pad capture replaces only the row's pad binding; its key stays.
             EXPECT_EQ(c.keys[0], SDL_SCANCODE_Q);
             EXPECT_EQ(c.pad_index, -1);  // no open pad has that id
             // No press is left pending, so a later release cannot bind by itself.
             EXPECT_EQ(s.cap_button, -1);
         }},
        {"holding a button a second cancels",
         0,
         0,
         {{button(true, SDL_CONTROLLER_BUTTON_A, 1000), 0},
          {button(false, SDL_CONTROLLER_BUTTON_A, 2000), 2}},
         unchanged},
        {"a key press forgets the held button",
         0,
         0,
         {{button(true, SDL_CONTROLLER_BUTTON_A, 10), 0},
          {key(SDL_SCANCODE_Q, true), 0},
          {key(SDL_SCANCODE_ESCAPE), 2},
          {button(false, SDL_CONTROLLER_BUTTON_A, 20), 0}},
         unchanged},
        {"release on another pad or of another button is ignored",
         0,
         0,
         {{button(true, SDL_CONTROLLER_BUTTON_A, 10), 0},
          {button(false, SDL_CONTROLLER_BUTTON_A, 20, 8), 0},
          {button(false, SDL_CONTROLLER_BUTTON_B, 20), 0},
          {button(false, SDL_CONTROLLER_BUTTON_A, 30), 1}},
         [](const PlayerControls& c, const Settings&) { EXPECT_EQ(c.pad[0].code, SDL_CONTROLLER_BUTTON_A); }},
        {"a release without a press is ignored",
         0,
         0,
         {{button(false, SDL_CONTROLLER_BUTTON_A, 30), 0}},
         unchanged},
        {"the guide button is not taken",
         0,
         0,
         {{button(true, SDL_CONTROLLER_BUTTON_GUIDE, 10), 0},
          {button(false, SDL_CONTROLLER_BUTTON_GUIDE, 20), 0}},
         unchanged},
        {"keyboard only ignores the pad",
         1,
         0,
         {{button(true, SDL_CONTROLLER_BUTTON_A, 10), 0},
          {button(false, SDL_CONTROLLER_BUTTON_A, 20), 0},
          {axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767), 0}},
         unchanged},
        {"a trigger at 16000 binds and leaves its old row",
         0,
         1,
         {{axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 15999), 0},
          {axis(SDL_CONTROLLER_AXIS_LEFTX, 32767), 0},
          {axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16000), 1}},
         [](const PlayerControls& c, const Settings&) {
             // 15999 falls one short of the threshold and a stick at full deflection is not taken
             // at all, so only the right trigger at 16000 binds. It moves here from row 5, its
             // default.
             EXPECT_EQ(c.pad[1], (PadBinding{PadBinding::axis, SDL_CONTROLLER_AXIS_TRIGGERRIGHT}));
             EXPECT_EQ(c.pad[5], kUnbound);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Fresh settings for each case, so neither bindings nor a pending press carry over.
        Settings s = defaults();
        s.players[0].device = k.device;
        // The steps share one Settings because a button press is remembered there until its
        // release. The empty pad list means no event can match an open controller.
        for (const Step& st : k.steps) EXPECT_EQ(s.capture(st.e, 0, k.row, {}), st.result);
        k.check(s.players[0], s);
        EXPECT_EQ(s.players[1].keys, defaults().players[1].keys);  // the other player keeps its own
    }
}

// Q is already player 0's row 0. Clearing a duplicate stops at the player being edited, so both
// keep it.
TEST(Capture, SameKeyMayServeBothPlayers) {
    Settings s = defaults();
    ASSERT_EQ(s.capture(key(SDL_SCANCODE_Q), 1, 4, {}), 1);
    EXPECT_EQ(s.players[1].keys[4], SDL_SCANCODE_Q);
    EXPECT_EQ(s.players[0].keys[0], SDL_SCANCODE_Q);
}

TEST(Capture, PadIndexFollowsTheControllerOfTheEvent) {
    // Virtual controllers stand in for real ones.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    std::vector<SDL_GameController*> pads;
    for (int n = 0; n < 2; ++n) {
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        SDL_GameController* pad = SDL_GameControllerOpen(index);
        if (!pad) GTEST_SKIP() << "virtual controller: " << SDL_GetError();
        pads.push_back(pad);
    }
    // Events name a controller by its instance id, while pad_index is its position in `pads`;
    // capture has to translate one into the other.
    SDL_JoystickID second = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads[1]));
    Settings s = defaults();
    // Starts at the other pad, so that the change to 1 can be seen.
    s.players[0].pad_index = 0;
    EXPECT_EQ(s.capture(button(true, SDL_CONTROLLER_BUTTON_Y, 5, second), 0, 2, pads), 0);
    EXPECT_EQ(s.capture(button(false, SDL_CONTROLLER_BUTTON_Y, 50, second), 0, 2, pads), 1);
    EXPECT_EQ(s.players[0].pad_index, 1);
    // 20000 is past the trigger threshold, so the binding is made even though id 12345 matches no
    // pad in the list.
    EXPECT_EQ(s.capture(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000, 12345), 0, 3, pads), 1);
    EXPECT_EQ(s.players[0].pad_index, 1);  // no such pad: unchanged
    for (SDL_GameController* p : pads) SDL_GameControllerClose(p);
    // Detaching from the highest index down keeps the lower device indices valid while the list
    // shrinks.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST(BindingLabels, KeysAndPadTexts) {
    Settings s = defaults();
    // Two special labels are set up for player 1: key 0 means unbound and shows "-", while button
    // 200, which SDL has no name for, shows "?".
    s.players[1].keys[0] = 0;
    s.players[1].pad[1] = {PadBinding::button, 200};
    struct Case {
        int player, row;
        const char* key;
        const char* pad;
    } cases[] = {
        {0, 0, "Q", "x"}, {0, 5, "D", "+righttrigger"}, {0, 6, "Up", "dpup"}, {1, 6, "Keypad 8", "dpup"},
        {1, 0, "-", "x"}, {1, 1, "Home", "?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.key_label(c.player, c.row), c.key);
        EXPECT_EQ(s.pad_label(c.player, c.row), c.pad);
    }
    // Backspace clears the key and the pad binding of the row together, so both labels turn to
    // "-".
    s.capture(key(SDL_SCANCODE_BACKSPACE), 0, 4, {});
    EXPECT_EQ(s.key_label(0, 4), "-");
    EXPECT_EQ(s.pad_label(0, 4), "-");
}

TEST(BindingLabels, ResetBindingsKeepsDeviceAndPadIndex) {
    Settings s;
    s.players[1].device = 2;
    s.players[1].pad_index = 3;
    // A key that is not the default of row 7, so the check for keypad 5 proves that the reset
    // overwrites existing bindings.
    s.players[1].keys[7] = SDL_SCANCODE_Z;
    s.reset_bindings(1);
    EXPECT_EQ(s.players[1].device, 2);
    EXPECT_EQ(s.players[1].pad_index, 3);
    EXPECT_EQ(s.players[1].keys[7], SDL_SCANCODE_KP_5);
    EXPECT_EQ(s.players[1].keys[0], SDL_SCANCODE_INSERT);
    EXPECT_EQ(s.players[1].pad[5], (PadBinding{PadBinding::axis, SDL_CONTROLLER_AXIS_TRIGGERRIGHT}));
    EXPECT_EQ(s.players[0].keys[0], 0);  // the other player is left alone
}

}  // namespace
