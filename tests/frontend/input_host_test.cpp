// The host's gamepad list and player words with hot-plugged controllers
// (SDL virtual controllers stand in for real ones): a controller added
// twice is opened once, removing one moves the later ones down, and a
// player's gamepad index then names whatever sits there.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>

#include "frontend/host.h"

namespace {

SDL_Event device_event(Uint32 type, Sint32 which) {
    SDL_Event e{};
    e.type = type;
    e.cdevice.which = which;
    return e;
}

TEST(HostPads, HotPlugAndPlayerWords) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    int a = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
    int b = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(a, 0) << SDL_GetError();
    ASSERT_GE(b, 0) << SDL_GetError();
    SDL_JoystickID id_a = SDL_JoystickGetDeviceInstanceID(a);
    {
        auto host = std::make_unique<Host>();
        host->opts.headless = true;  // no keyboard state: the words come from the pads alone
        host->settings.players[0].pad_index = 0;
        host->settings.players[1].pad_index = 1;
        host->settings.players[0].pad = host->settings.players[1].pad = {};
        host->settings.players[0].pad[0] = {PadBinding::button, SDL_CONTROLLER_BUTTON_A};
        host->settings.players[1].pad[0] = {PadBinding::button, SDL_CONTROLLER_BUTTON_A};
        FrameAction action = FrameAction::Continue;
        host->handle_event(device_event(SDL_CONTROLLERDEVICEADDED, a), action);
        host->handle_event(device_event(SDL_CONTROLLERDEVICEADDED, a), action);
        host->handle_event(device_event(SDL_CONTROLLERDEVICEADDED, b), action);
        ASSERT_EQ(host->pads.size(), 2u);

        // Button A held on the second controller only.
        SDL_JoystickSetVirtualButton(SDL_GameControllerGetJoystick(host->pads[1]), SDL_CONTROLLER_BUTTON_A,
                                     1);
        SDL_GameControllerUpdate();
        EXPECT_EQ(host->poll_player(0), 0xFFFFFFFFu);
        EXPECT_EQ(host->poll_player(1), 0xFFFFFFFEu);
        host->settings.players[1].device = 1;  // keyboard only: the pad is not read
        EXPECT_EQ(host->poll_player(1), 0xFFFFFFFFu);
        host->settings.players[1].device = 0;

        // The first one goes: the second moves to index 0, player 2's index names none.
        host->handle_event(device_event(SDL_CONTROLLERDEVICEREMOVED, id_a), action);
        host->handle_event(device_event(SDL_CONTROLLERDEVICEREMOVED, id_a), action);  // not open: ignored
        ASSERT_EQ(host->pads.size(), 1u);
        EXPECT_EQ(host->poll_player(0), 0xFFFFFFFEu);
        EXPECT_EQ(host->poll_player(1), 0xFFFFFFFFu);
        EXPECT_EQ(action, FrameAction::Continue);
        for (SDL_GameController* p : host->pads) SDL_GameControllerClose(p);
        host->pads.clear();
    }
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
