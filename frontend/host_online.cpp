// The host side of online play and of the local rollback test: the
// session's six callbacks, its start (fingerprint, build id, DIP word and
// operator zone) and the frame callback while it runs.
#include <cinttypes>
#include <cstdio>

#include "frontend/build_id.h"
#include "frontend/host.h"
#include "frontend/pacing.h"
#include "frontend/stop_signal.h"
#include "gamedata/messages.h"

namespace {

void show_message_box(SDL_Window* window, const std::string& text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "Zorvath Rampart recomp", text.c_str(), window);
}

}  // namespace

void (*g_show_message)(SDL_Window* window, const std::string& text) = show_message_box;

bool Host::start_net(std::string* err) {
    NetHooks hooks;
    hooks.poll = [this](int player, uint64_t frame) { return net_poll(player, frame); };
    hooks.pump = [this] { return net_pump_events(); };
    hooks.present = [this](const uint16_t* pixels) { net_present(pixels); };
    hooks.pace = [this](double x) { net_pace(x); };
    hooks.audio = [this](bool play) { net_audio(play); };
    hooks.status = [this](const char* text) { net_show_status(text); };

    uint32_t dsw = machine.dsw;
    NetConfig& cfg = opts.net;
    cfg.local_test = opts.net_mode == NetMode::rollback_test;
    cfg.host = opts.net_mode != NetMode::guest;
    std::fputs("[net] calculando la huella de ROM + disco + build...\n", stderr);
    uint64_t build_id = cfg.local_test ? 0 : program_build_id(machine.content_hash());
    std::vector<uint8_t> blob = machine.operator_blob();

    // The frame limit ends the match on both sides with that frame's
    // inputs final (see NetSession::end_frame).
    net.end_frame = opts.frames;
    // Keys act as in a match while the handshake runs (no slots, no menu).
    net_active = true;
    bool ok = net.start(cfg, build_id, &dsw, &blob, std::move(hooks), err);
    net_active = ok;
    if (!ok) {
        net_cancelled = net_quit_asked;
        return false;
    }
    machine.dsw = dsw;
    if (!cfg.local_test && !machine.set_operator_blob(blob)) {
        if (err) *err = tr(S{175} /* could not apply the ope… */);
        return false;
    }
    frame_due = monotonic_ns();
    return true;
}

uint32_t Host::net_poll(int player, uint64_t frame) {
    uint32_t w = poll_player(player);
    // The guest's local player uses player 1's controls but the script's
    // player-2 column; the rollback test's second player uses player 2's.
    bool p2_column = player == 1 || !opts.net.host;
    for (const ScriptLine& l : script)
        if (l.from <= frame && frame <= l.to) w &= p2_column ? l.p2 : l.p1;
    return w;
}

bool Host::net_pump_events() {
    FrameAction action = FrameAction::Continue;
    if (!opts.headless) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_event(e, action);
        if (!net.started) present_net_wait();
    }
    if (stop_requested()) {
        quit_all = true;
        action = FrameAction::Quit;
    }
    if (action == FrameAction::Quit) net_quit_asked = true;
    // At the limit's frame the session itself ends the match, once that
    // frame's inputs are final on both sides (its picture and snapshot
    // are then taken); the frame callback ends the run there.
    bool go_on = action != FrameAction::Quit && run_error.empty();
    if (opts.frames >= 0) {
        const int64_t f = int64_t(machine.frame);
        if (f > opts.frames || (f == opts.frames && !net.started)) go_on = false;
    }
    if (!go_on) net_pump_ended = true;
    return go_on;
}

void Host::net_present(const uint16_t* pixels) {
    machine.keep_last_frame(pixels);
    if (!opts.headless) present(pixels);
    if (opts.screenshot_frame >= 0 && int64_t(machine.frame) == opts.screenshot_frame) {
        std::string err;
        if (save_screenshot(pixels, opts.screenshot, &err))
            screenshot_written = true;
        else
            run_error = err;
    }
}

void Host::net_pace(double x) {
    uint64_t now = monotonic_ns();
    if (!pace_on || opts.headless) {
        frame_due = now;
    } else {
        frame_due += uint64_t((x + 1) * double(kFramePeriodNs));
        if (frame_due > now)
            wait_until_ns(frame_due);
        else if (now - frame_due > kLateResetNs)
            frame_due = now;
    }
    update_title(machine.frame, monotonic_ns());
}

void Host::net_audio(bool play) {
    if (play) {
        pump_audio();
        return;
    }
    machine.take_samples(samples);
}

void Host::net_show_status(const char* text) {
    net_status = text;
    // Once the match runs, every text is news about it (a desync, the end).
    if (net.started && net_notes.find(text) == std::string::npos)
        net_notes += (net_notes.empty() ? "" : "\n") + net_status;
    if (window) SDL_SetWindowTitle(window, (title + "  |  " + net_status).c_str());
}

// --save-at in a match: the state of that frame once its inputs are final,
// so both sides write the same file.
void Host::net_save_final_state() {
    if (opts.save_at_frame < 0 || state_written || !run_error.empty()) return;
    const Machine::Snapshot* s = net.final_snapshot(uint64_t(opts.save_at_frame));
    if (!s) return;
    std::string err;
    if (Machine::save_snapshot(*s, opts.save_at, &err)) {
        std::fprintf(stderr, "[state] guardado %s\n", opts.save_at.c_str());
        state_written = true;
    } else {
        std::fprintf(stderr, "[state] error al guardar %s\n", opts.save_at.c_str());
        run_error = "no se pudo guardar el savestate " + opts.save_at + ": " + err;
    }
}

FrameAction Host::net_vblank(const uint16_t* frame, InputFrame& in) {
    FrameAction action = net.on_vblank(machine, frame, in);
    net_save_final_state();
    // The limit's frame has been reached: the match ends here.
    if (opts.frames >= 0 && net.next_live > uint64_t(opts.frames)) {
        action = FrameAction::Quit;
        net_pump_ended = true;
    }
    if (action != FrameAction::Quit) return action;
    std::fprintf(
        stderr, "[net] fin: frame %" PRIu64 ", %" PRIu64 " rollbacks, %" PRIu64 " frames re-simulados%s\n",
        machine.frame, net.rollbacks, net.resimulated, net.desync_frame != -1 ? ", DESINCRONIZADO" : "");
    net.stop();
    if (!net_pump_ended) {
        end_notice = net_notes;
        if (window && !opts.from_launcher && !end_notice.empty()) g_show_message(window, end_notice);
    }
    return FrameAction::Quit;
}
