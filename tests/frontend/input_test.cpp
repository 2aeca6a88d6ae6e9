// Player words from the keyboard state and a controller reading: the
// bindings, the stick, the dead zone, the trigger threshold, opposite
// directions and the device choice.
#include "frontend/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Returned by value, so a case can rebind its own copy without touching the defaults the next case
// starts from.
PlayerControls p1_defaults() {
    Settings s;
    s.reset_bindings(0);
    return s.players[0];
}

// The expected word is active low: it starts as all ones and each listed row clears its bit.
// bits({0}) is 0xFFFFFFFE and bits({10, 11}) is 0xFFFFF3FF. A row must lie in 0 to 31, or the
// shift is undefined.
uint32_t bits(std::initializer_list<int> rows) {
    uint32_t w = 0xFFFFFFFF;
    for (int r : rows) w &= ~(1u << r);
    return w;
}

TEST(PlayerWord, TableOfInputs) {
    struct Case {
        const char* name;
        std::vector<SDL_Scancode> keys;               // held keys
        std::function<void(PadReading&)> pad;         // null: no controller
        std::function<void(PlayerControls&)> change;  // to the default bindings
        uint32_t want;
    };
    // These helpers capture by value because the returned function runs later, in the loop, when
    // the arguments are gone.
    auto axis = [](int a, int v) { return [=](PadReading& p) { p.axes[size_t(a)] = int16_t(v); }; };
    auto button = [](int b) { return [=](PadReading& p) { p.buttons[size_t(b)] = true; }; };
    // Applies both changes to the same reading, so a case can hold a stick and a button at once.
    auto both = [](auto f, auto g) {
        return [=](PadReading& p) {
            f(p);
            g(p);
        };
    };
    // Rows 6 to 9 are up, down, left and right, 10 is start and 11 is coin; the rows below 6 are
    // the attacks. The pairs 12000/12001 and 16000/16001 pin strict comparisons: a value equal to
    // the limit does not count as pressed.
    const Case cases[] = {
        {"nothing held", {}, nullptr, nullptr, 0xFFFFFFFF},
        {"Q is high quick", {SDL_SCANCODE_Q}, nullptr, nullptr, bits({0})},
        {"start and coin", {SDL_SCANCODE_1, SDL_SCANCODE_5}, nullptr, nullptr, bits({10, 11})},
        {"a key of player 2 does nothing", {SDL_SCANCODE_INSERT}, nullptr, nullptr, 0xFFFFFFFF},
        {"left and right cancel",
         {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_A},
         nullptr,
         nullptr,
         bits({3})},
        {"up wins over down", {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN}, nullptr, nullptr, bits({6})},
        {"unbound key", {SDL_SCANCODE_Q}, nullptr, [](PlayerControls& c) { c.keys[0] = 0; }, 0xFFFFFFFF},
        {"pad button x", {}, button(SDL_CONTROLLER_BUTTON_X), nullptr, bits({0})},
        {"pad and key together",
         {SDL_SCANCODE_W},
         button(SDL_CONTROLLER_BUTTON_START),
         nullptr,
         bits({1, 10})},
        {"stick at the dead zone", {}, axis(SDL_CONTROLLER_AXIS_LEFTX, 12000), nullptr, 0xFFFFFFFF},
        {"stick past the dead zone", {}, axis(SDL_CONTROLLER_AXIS_LEFTX, 12001), nullptr, bits({9})},
        {"stick left", {}, axis(SDL_CONTROLLER_AXIS_LEFTX, -12001), nullptr, bits({8})},
        {"stick up", {}, axis(SDL_CONTROLLER_AXIS_LEFTY, -20000), nullptr, bits({6})},
        {"stick down and dpad up: up wins",
         {},
         both(axis(SDL_CONTROLLER_AXIS_LEFTY, 20000), button(SDL_CONTROLLER_BUTTON_DPAD_UP)),
         nullptr,
         bits({6})},
        {"stick steers with no direction bound",
         {},
         axis(SDL_CONTROLLER_AXIS_LEFTY, 30000),
         [](PlayerControls& c) {
             // Clears the pad bindings of the four directions; the left stick must still steer, so
             // it cannot depend on them.
             for (int i = 6; i < 10; ++i) c.pad[size_t(i)] = {};
         },
         bits({7})},
        {"trigger at 16000", {}, axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16000), nullptr, 0xFFFFFFFF},
        {"trigger at 16001", {}, axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 16001), nullptr, bits({5})},
        {"a binding to an axis SDL does not have",
         {},
         axis(SDL_CONTROLLER_AXIS_LEFTX, 0),
         [](PlayerControls& c) {
             // Axis 99 is past the end of the axis array, so it must read as not pressed. The zero
             // stick value is there only so that a controller reading is passed at all.
             c.pad[0] = {PadBinding::axis, 99};
         },
         0xFFFFFFFF},
    };
    for (const Case& k : cases) {
        PlayerControls c = p1_defaults();
        if (k.change) k.change(c);
        // Indexed by scancode with one byte for each, the layout SDL_GetKeyboardState returns.
        std::vector<uint8_t> keys(SDL_NUM_SCANCODES, 0);
        for (SDL_Scancode sc : k.keys) keys[sc] = 1;
        PadReading pad;
        if (k.pad) k.pad(pad);
        uint32_t w = player_word(c, 12000, keys.data(), int(keys.size()), k.pad ? &pad : nullptr);
        EXPECT_EQ(w, k.want) << k.name;
    }
}

TEST(PlayerWord, NoKeyboardAndNoControllerIsAllHigh) {
    // A headless run, or a keyboard-only player without a keyboard state.
    EXPECT_EQ(player_word(p1_defaults(), 12000, nullptr, 0, nullptr), 0xFFFFFFFFu);
    // The controller must work alone: a null key array of length 0 is not read, and A still clears
    // row 3.
    PadReading pad;
    pad.buttons[SDL_CONTROLLER_BUTTON_A] = true;
    EXPECT_EQ(player_word(p1_defaults(), 12000, nullptr, 0, &pad), bits({3}));
}

TEST(PlayerWord, ReadsAVirtualController) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // The device gets as many axes and buttons as SDL has controller constants, so those constants
    // serve as raw indices below.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    // A machine where the virtual device cannot be opened as a controller skips the test instead
    // of failing it.
    if (!pad) GTEST_SKIP() << SDL_GetError();
    SDL_Joystick* joy = SDL_GameControllerGetJoystick(pad);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_BACK, 1);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, -30000);
    // Virtual values reach the controller state only on an update; without it read_pad would still
    // see everything at rest.
    SDL_GameControllerUpdate();
    PadReading r = read_pad(pad);
    // B is row 4, Back is coin on row 11, and -30000 is well past the dead zone to the left, row
    // 8.
    EXPECT_EQ(player_word(p1_defaults(), 12000, nullptr, 0, &r), bits({4, 8, 11}));
    SDL_GameControllerClose(pad);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
