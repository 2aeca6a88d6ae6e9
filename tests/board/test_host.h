// The board tests' host: counts the vertical blanks, keeps the pictures when
// asked and answers each call from the test's script.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/machine.h"

class TestHost : public MachineHost {
  public:
    // One vertical blank; `n` counts the calls from 1. The script may look at
    // the board and the picture, may overwrite `in` with the next frame's
    // inputs, and gives the answer.
    using Script = std::function<FrameAction(int n, const uint16_t* picture, InputFrame& in)>;

    Machine* m = nullptr;  // the board (set by start_board)
    Script script;         // none: Continue
    int quit_after = 0;    // the answer is Quit from this call on; 0: the script decides
    bool keep_pictures = false;

    int calls = 0;
    std::vector<std::vector<uint16_t>> pictures;  // one per call, when kept

    FrameAction on_vblank(const uint16_t* picture, InputFrame& in) override {
        if (m) {
            EXPECT_EQ(picture, m->fb);  // the board hands over its own picture
        }
        ++calls;
        if (keep_pictures) pictures.emplace_back(picture, picture + Machine::kFbWidth * Machine::kFbHeight);
        FrameAction answer = script ? script(calls, picture, in) : FrameAction::Continue;
        return quit_after > 0 && calls >= quit_after ? FrameAction::Quit : answer;
    }
};

// A board started from `paths` on `host`; the test fails when it does not start.
inline std::unique_ptr<Machine> start_board(TestHost& host, const MachinePaths& paths) {
    auto m = std::make_unique<Machine>();
    host.m = m.get();
    std::string err;
    EXPECT_TRUE(m->init(paths, &host, &err)) << err;
    return m;
}
