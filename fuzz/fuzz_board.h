// The test cartridge's board for the targets that load machine state: one
// board per process, started from the cartridge with its sound ROMs and
// run to a frame boundary, with the snapshot it holds there. Header-only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/machine.h"
#include "fuzz/fuzz_util.h"

namespace fuzz {

// Quits at the first vertical blank at or after frame `stop`.
class StopHost : public MachineHost {
  public:
    Machine* m = nullptr;
    uint64_t stop = 0;
    FrameAction on_vblank(const uint16_t*, InputFrame&) override {
        return m->frame >= stop ? FrameAction::Quit : FrameAction::Continue;
    }
};

struct CartBoard {
    Machine m;
    StopHost host;
    Machine::Snapshot base;  // the board after start-up, at a frame boundary

    explicit CartBoard(uint64_t frames) {
        MachinePaths p;
        p.rom = cart_path("rom/cart.bin");
        p.disk = cart_path("disk/cart.img");
        for (const char* key : {"u10", "u11", "u12", "u13", "u33", "u34", "u35", "u36"})
            p.sound.push_back(cart_path(std::string("sound/") + key + ".bin"));
        host.m = &m;
        std::string err;
        if (!m.init(p, &host, &err)) {
            std::fprintf(stderr, "fuzz: the cartridge does not start: %s\n", err.c_str());
            std::exit(2);
        }
        run_to(frames);
        m.snapshot(base);
    }

    // Runs on to the vertical blank of frame `frames` (at least one frame).
    void run_to(uint64_t frames) {
        host.stop = frames;
        m.run();
    }
};

}  // namespace fuzz
