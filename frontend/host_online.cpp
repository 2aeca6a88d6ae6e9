// The host side of online play and of the local rollback test: the
// session's six callbacks, its start (fingerprint, build id, DIP word and
// operator zone) and the frame callback while it runs.
#include <cinttypes>
#include <cstdio>

#include "frontend/host.h"
#include "frontend/pacing.h"
#include "frontend/stop_signal.h"
#include "gamedata/messages.h"

namespace {

constexpr const char* kVersion = "0.2.0";
constexpr const char* kCommit = "$commit";

}  // namespace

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
    cfg.local_test = opts.net_mode == 3;
    cfg.host = opts.net_mode != 2;
    std::fputs("[net] calculando la huella de ROM + disco + build...\n", stderr);
    uint64_t build_id = cfg.local_test ? 0 : net_build_id(machine.content_hash(), kVersion, kCommit);
    std::vector<uint8_t> blob = machine.operator_blob();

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
        if (err) *err = tr(S{175});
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
    }
    if (stop_requested()) {
        quit_all = true;
        action = FrameAction::Quit;
    }
    if (action == FrameAction::Quit) net_quit_asked = true;
    if (opts.frames >= 0 && int64_t(machine.frame) >= opts.frames) return false;
    return action != FrameAction::Quit;
}

void Host::net_present(const uint16_t* pixels) {
    machine.keep_last_frame(pixels);
    if (!opts.headless) present(pixels);
    if (opts.screenshot_frame >= 0 && int64_t(machine.frame) == opts.screenshot_frame)
        save_screenshot(pixels, opts.screenshot);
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
    if (window) SDL_SetWindowTitle(window, (title + "  |  " + net_status).c_str());
}

// --save-at in a match: the state of that frame once its inputs are final,
// so both sides write the same file.
void Host::net_save_final_state() {
    if (opts.save_at_frame < 0) return;
    const Machine::Snapshot* s = net.final_snapshot(uint64_t(opts.save_at_frame));
    if (!s) return;
    if (Machine::save_snapshot(*s, opts.save_at))
        std::fprintf(stderr, "[state] guardado %s\n", opts.save_at.c_str());
    else
        std::fprintf(stderr, "[state] error al guardar %s\n", opts.save_at.c_str());
    opts.save_at_frame = -1;
}

FrameAction Host::net_vblank(const uint16_t* frame, InputFrame& in) {
    FrameAction action = net.on_vblank(machine, frame, in);
    net_save_final_state();
    if (action != FrameAction::Quit) return action;
    std::fprintf(
        stderr, "[net] fin: frame %" PRIu64 ", %" PRIu64 " rollbacks, %" PRIu64 " frames re-simulados%s\n",
        machine.frame, net.rollbacks, net.resimulated, net.desync_frame != -1 ? ", DESINCRONIZADO" : "");
    net.stop();
    return FrameAction::Quit;
}
