// The end of an online match as the player learns it: when the session
// ends the match (the peer left, the link went quiet), a windowed run shows
// why in its window, a run started from the launcher hands the reason back
// for the launcher to show, and a headless run keeps to its standard-error
// lines; a match the player ended (quit, frame limit) shows nothing. Every
// end but the asked one fails the run, its reason already told.
#include <gtest/gtest.h>

#include <cstdlib>

#include "frontend/host.h"
#include "frontend/ini.h"
#include "tests/common/env_guard.h"
#include "tests/frontend/zv1_runner.h"

using namespace zv1test;

namespace {

std::vector<std::string> g_boxes;
void note_box(Host& host, const std::string& text) {
    EXPECT_NE(host.window, nullptr) << "the notice belongs to the game's window";
    g_boxes.push_back(text);
}

}  // namespace

TEST(NetEnd, TheReasonReachesThePlayer) {
    test_files::EnvGuard env("SDL_VIDEODRIVER", "dummy");
    env.set("SDL_RENDER_DRIVER", "software");
    env.set("SDL_AUDIODRIVER", "dummy");
    const auto real_box = g_show_notice;
    g_show_notice = note_box;
    const std::string left = "El rival salió de la partida";
    struct {
        bool headless, from_launcher, peer_leaves;
        bool box;
        std::string notice;
    } cases[] = {
        {false, false, true, true, left},  // windowed from the command line: a box
        {false, true, true, false, left},  // from the launcher: the reason goes back to it
        {true, false, true, false, left},  // headless: no box
        {false, false, false, false, ""},  // the frame limit ended it: nothing to tell
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.headless << c.from_launcher << c.peer_leaves);
        Scratch s;
        Ini ini;
        ASSERT_TRUE(ini.load(s.cart_ini("[audio]\nenabled = 0\n").string()));
        Options o;
        o.headless = c.headless;
        o.from_launcher = c.from_launcher;
        o.net_mode = NetMode::rollback_test;  // the local rollback test: a session without a network
        o.frames = 20;
        Host host;
        std::string err;
        ASSERT_TRUE(host.init(ini, o, &err, nullptr, nullptr)) << err;
        // As if the peer's goodbye had come in before the first frame.
        host.net.peer_left = c.peer_leaves;
        g_boxes.clear();
        host.machine.run();
        EXPECT_EQ(host.outcome.end_notice, c.notice);
        EXPECT_EQ(host.outcome.match_lost, c.notice) << "only the asked end is a match that went well";
        std::string why;
        bool told = false;
        EXPECT_EQ(host.outcome.failed(&why, &told), !c.notice.empty());
        EXPECT_EQ(why, c.notice);
        EXPECT_EQ(told, !c.notice.empty());
        EXPECT_EQ(g_boxes.size(), c.box ? 1u : 0u);
        if (c.box && !g_boxes.empty()) {
            EXPECT_EQ(g_boxes[0], left);
        }
        host.shutdown();
    }
    g_show_notice = real_box;
}
