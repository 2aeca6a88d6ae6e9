// The scanline clock: sound-board catch-up, ATA latency, the interrupt
// lines and, at line 240, the vertical blank with the host's frame.
#include <cstring>

#include "board/bus.h"

namespace {
constexpr uint64_t kCauseIp2 = 1u << 10;
}

void Machine::run_events(ZvCpu* c) {
    while (c->cycles_left <= 0) {
        catch_up_sound();
        c->cycles_left += kScanlineCycles;
        c->deadline += kScanlineCycles;
        ide.tick(kScanlineCycles);
        update_ip3();
        int old = scanline;
        scanline = old + 1;
        if (scanline == kVblankLine) {
            c->cp0[kCp0Cause] |= kCauseIp2;
            zv_irq_refresh(*c);
            vblank();
        } else if (old >= kScanlines - 1) {
            scanline = 0;
            c->cp0[kCp0Cause] &= ~kCauseIp2;
            zv_irq_refresh(*c);
        }
    }
}

void Machine::vblank() {
    uint32_t page = (latch80 & 4) ? kPage1 : kPage0;
    std::memcpy(fb, ram1.data() + page, sizeof fb);
    ++frame;
    if (!host) return;
    switch (host->on_vblank(fb, inputs)) {
        case FrameAction::LoadState: {
            std::string path;
            path.swap(pending_state);
            if (!path.empty() && load_state(path)) redirect();
            return;
        }
        case FrameAction::Reset:
            reset();
            redirect();
        case FrameAction::Quit:
            throw ZvQuit{};
        case FrameAction::Redirect:
            redirect();
        case FrameAction::RestoreSnapshot:
            if (const Snapshot* s = pending_snapshot) {
                pending_snapshot = nullptr;
                restore(*s);
            }
            redirect();
        default:
            return;
    }
}

void Machine::redirect() {
    // The state at a vblank is the one of its poll point, where interrupts
    // are sampled once the events are done: a restarted interpreter must see
    // the same pending interrupt before its first instruction, or the run
    // after a load, a restore or a redirect drifts from the run that went on.
    const uint64_t status = cpu.cp0[kCp0Status];
    if (!cpu.in_delay_slot && (status & 7) == 1 && (status & cpu.cp0[kCp0Cause] & 0xFF00))
        take_exception(cpu, kExcInterrupt, cpu.pc, false);
    throw ZvRedirect{};
}

// The interpreter's scanline step. A bare CPU (no board) only advances time.
void machine_run_events(ZvCpu* c) {
    if (g_machine) {
        g_machine->run_events(c);
        return;
    }
    while (c->cycles_left <= 0) {
        c->cycles_left += Machine::kScanlineCycles;
        c->deadline += Machine::kScanlineCycles;
    }
}
