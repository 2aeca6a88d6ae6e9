// The host side of online play and of the local rollback test: the
// session's six callbacks, its start (fingerprint, build id, DIP word and
// operator zone) and the frame callback while it runs.
#include <cinttypes>
#include <cstdio>

#include "frontend/build_id.h"
#include "frontend/host.h"
#include "frontend/pacing.h"
#include "frontend/stop_signal.h"
#include "frontend/ui.h"
#include "gamedata/messages.h"

namespace {

void notice_in_window(Host& host, const std::string& text) {
    host.show_notice(text);
}

}  // namespace

void (*g_show_notice)(Host& host, const std::string& text) = notice_in_window;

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
    // inputs final: the session owns that end (NetSession::end_frame).
    net.end_frame = opts.frames;
    // The --screenshot frame's picture is kept until its inputs are final.
    net.picture_frame = opts.screenshot_frame;
    // Keys act as in a match while the handshake runs (no slots, no menu).
    net_active = true;
    bool ok = net.start(cfg, build_id, &dsw, &blob, std::move(hooks), err);
    net_active = ok;
    if (!ok) {
        outcome.net_cancelled = outcome.net_quit_asked;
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
    if (action == FrameAction::Quit) outcome.net_quit_asked = true;
    // The frame limit is the session's to see (NetSession::end_frame).
    return action != FrameAction::Quit && outcome.error.empty();
}

void Host::net_present(const uint16_t* pixels) {
    machine.keep_last_frame(pixels);
    if (!opts.headless) present(pixels);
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

void Host::net_save_final_outputs() {
    if (!outcome.error.empty()) return;
    if (opts.save_at_frame >= 0 && !outcome.state_written) {
        if (const Machine::Snapshot* s = net.final_snapshot(uint64_t(opts.save_at_frame))) {
            std::string err;
            if (Machine::save_snapshot(*s, opts.save_at, &err)) {
                std::fprintf(stderr, "[state] guardado %s\n", opts.save_at.c_str());
                outcome.state_written = true;
            } else {
                std::fprintf(stderr, "[state] error al guardar %s\n", opts.save_at.c_str());
                fail_run("no se pudo guardar el savestate " + opts.save_at + ": " + err);
            }
        }
    }
    // Never the picture of a predicted run of the frame: the one that
    // came with its final inputs.
    if (opts.screenshot_frame >= 0 && !outcome.screenshot_written) {
        if (const uint16_t* pixels = net.final_picture(uint64_t(opts.screenshot_frame))) {
            std::string err;
            if (save_screenshot(pixels, opts.screenshot, &err))
                outcome.screenshot_written = true;
            else
                fail_run(err);
        }
    }
}

FrameAction Host::net_vblank(const uint16_t* frame, InputFrame& in) {
    FrameAction action = net.on_vblank(machine, frame, in);
    net_save_final_outputs();
    if (action != FrameAction::Quit) return action;
    net_ended();
    return FrameAction::Quit;
}

void Host::net_ended() {
    std::fprintf(
        stderr, "[net] fin: frame %" PRIu64 ", %" PRIu64 " rollbacks, %" PRIu64 " frames re-simulados%s\n",
        net.ended_at, net.rollbacks, net.resimulated, net.desync_frame != -1 ? ", DESINCRONIZADO" : "");
    using End = NetSession::End;
    // The limit frame's wait ran out: what was written holds that frame,
    // final here, though the peer never confirmed it has it too.
    if (net.end == End::silent && net.end_frame >= 0 && net.ended_at == uint64_t(net.end_frame) &&
        (outcome.state_written || outcome.screenshot_written))
        std::fprintf(stderr, "[net] el rival no confirmó el final: lo guardado es del frame %" PRIu64 "\n",
                     net.ended_at);
    net.stop();
    if (!net.ended_as_asked()) {
        outcome.match_lost = net_notes;
        if (outcome.match_lost.empty()) outcome.match_lost = "la partida en red terminó antes de tiempo";
    }
    if (net.end != End::at_end_frame && net.end != End::quit) {
        outcome.end_notice = net_notes;
        if (window && !opts.from_launcher && !outcome.end_notice.empty())
            g_show_notice(*this, outcome.end_notice);
    }
}

void Host::show_notice(const std::string& text) {
    if (!window) return;
    notice_text = text;
    // Only what comes after the notice is up dismisses it: keys still held
    // from the match repeat, they are not pressed again.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_CONTROLLERBUTTONUP);
    std::fputs("[net] la ventana muestra el final de la partida: una tecla o un clic la cierra\n", stderr);
    for (bool done = false; !done;) {
        present(machine.last_frame());
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            const bool closed =
                e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
            if (closed) quit_all = true;
            if (closed || (e.type == SDL_KEYDOWN && !e.key.repeat) || e.type == SDL_MOUSEBUTTONDOWN ||
                e.type == SDL_CONTROLLERBUTTONDOWN)
                done = true;
        }
        if (stop_requested()) {
            quit_all = true;
            done = true;
        }
        if (!done) SDL_Delay(16);
    }
    notice_text.clear();
}

void Host::draw_notice() {
    const float s = ui::scale();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImVec2 t = ImGui::CalcTextSize(notice_text.c_str());
    const float x = (display.x - t.x) / 2, y = (display.y - t.y) / 2;
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddRectFilled(ImVec2(x - 16 * s, y - 12 * s), ImVec2(x + t.x + 16 * s, y + t.y + 12 * s),
                      ImGui::ColorConvertFloat4ToU32(ui::kPanelBg), 4 * s);
    dl->AddRect(ImVec2(x - 16 * s, y - 12 * s), ImVec2(x + t.x + 16 * s, y + t.y + 12 * s),
                ImGui::ColorConvertFloat4ToU32(ui::kPanelBorder), 4 * s);
    dl->AddText(ImVec2(x, y), ImGui::ColorConvertFloat4ToU32(ui::kText), notice_text.c_str());
}
