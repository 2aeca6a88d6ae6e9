// The frame loop: the board's vertical-blank callback with pacing, events,
// hotkeys, pause, the periodic overlay flush, test hooks, frame statistics
// and the window title.
#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/cpu_rec.h"
#include "frontend/host.h"
#include "frontend/pacing.h"
#include "frontend/stop_signal.h"
#include "frontend/ui.h"
#include "gamedata/messages.h"

namespace {

constexpr double kLateMs = 16.95456;

}  // namespace

FrameAction Host::on_vblank(const uint16_t* frame, InputFrame& in) {
    if (net_active) {
        // A signal ends a match like closing the window (through the
        // session's pump hook, so the match ends with its summary).
        if (stop_requested()) quit_all = true;
        return net_vblank(frame, in);
    }

    FrameAction action = FrameAction::Continue;
    uint64_t t_start = monotonic_ns();

    if (!started) {
        started = true;
        // The state named on the command line: loaded here rather than left
        // to the board, so that a refusal ends the run instead of playing on
        // from power-on. The power-on board's first frame is not part of the
        // loaded run: its sound goes with the load, and the frame after the
        // load gets the inputs of the loaded frame.
        if (!opts.load.empty()) {
            std::string why;
            bool loaded = false;
            try {
                loaded = machine.load_state(opts.load, &why);
            } catch (const std::bad_alloc&) {
                why = "memoria insuficiente para leerlo";  // the board is as it was: the load reads first
            }
            if (!loaded) {
                outcome.error = "no se pudo cargar el savestate " + opts.load + ": " + why;
                return FrameAction::Quit;
            }
            machine.keep_last_frame(frame);
            seek_replay(machine.frame);
            fill_inputs(machine.frame, in);
            return FrameAction::Redirect;
        }
    }

    pump_audio();
    machine.keep_last_frame(frame);
    const uint64_t F = machine.frame;

    uint64_t now = monotonic_ns();
    if (!pace_on || fast_forward || opts.headless) {
        frame_due = now;
    } else {
        bool wait = false;
        frame_due = pace_step(frame_due, now, kFramePeriodNs, kLateResetNs, &wait);
        if (wait) wait_until_ns(frame_due);
    }

    // Events; stays here while paused or while the menu is open.
    bool was_menu = false;
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (menu_open)
                menu_event(e, action);
            else
                handle_event(e, action);
        }
        was_menu = was_menu || menu_open;
        if (stop_requested()) {
            action = FrameAction::Quit;
            quit_all = true;
        }
        if (action != FrameAction::Continue) {
            if (was_menu && !menu_open) autosave_settings();
            break;
        }
        if (menu_open || paused) {
            present(frame);
            if (paused) refresh_title(F, monotonic_ns());
            SDL_Delay(16);
            frame_due = monotonic_ns();
        }
        if (menu_action != FrameAction::Continue) {
            action = menu_action;
            menu_action = FrameAction::Continue;
        }
        if (paused || menu_open) continue;
        if (was_menu) autosave_settings();
        break;
    }
    // A slot load (F9 or the menu) is made here, so that the frame after it
    // gets the inputs of the loaded frame; the hooks below still belong to
    // the frame just shown.
    uint64_t input_frame = F;
    if (action == FrameAction::LoadState) {
        std::string path;
        path.swap(machine.pending_state);
        action = FrameAction::Continue;
        if (!path.empty() && machine.load_state(path)) {
            action = FrameAction::Redirect;
            input_frame = machine.frame;
            seek_replay(input_frame);
        }
    }

    if (F - last_flush_frame >= kFlushInterval) {
        machine.queue_overlay();  // written by the disk's own thread
        last_flush_frame = F;
    }
    // Disk writes that could not be kept: said once per episode, on screen.
    if (const uint64_t failures = machine.overlay_failures(); failures != disk_failures_told) {
        disk_failures_told = failures;
        ui::toast(fmt(S{146} /* could not write %s (dis… */, machine.overlay_path()), ui::kError);
    }

    if (!opts.headless) {
        const Uint8* keys = SDL_GetKeyboardState(nullptr);
        fast_forward = keys[SDL_SCANCODE_TAB] != 0;
        f2_held = keys[SDL_SCANCODE_F2] != 0;
        menu_shots(F, frame);
        if (F % 4 == 0 || !fast_forward) present(frame);
    }
    uint64_t t_presented = monotonic_ns();
    if (!opts.headless) SDL_PumpEvents();

    fill_inputs(input_frame, in);
    uint64_t t_polled = monotonic_ns();

    run_test_hooks(F, frame, action);

    now = monotonic_ns();
    if (frame_stats_on) frame_stats.push_back({t_start, t_presented, monotonic_ns(), t_polled});
    update_title(F, now);
    if (action == FrameAction::Quit && opts.capture) machine.dump_capture(capture_dir);
    return action;
}

// The command line's frame-numbered hooks: statistics window, screenshot,
// state file, frame limit.
void Host::run_test_hooks(uint64_t F, const uint16_t* frame, FrameAction& action) {
    const auto f = int64_t(F);
    if (g_ops_from >= 0) g_opstats_on = f >= g_ops_from && f < g_ops_to;
    // A file the command line asked for that cannot be written is told now
    // and fails the run at its end: a script must not take a missing file
    // for success. The run itself goes on to its end.
    if (opts.screenshot_frame >= 0 && f == opts.screenshot_frame) {
        std::string err;
        if (save_screenshot(frame, opts.screenshot, &err))
            outcome.screenshot_written = true;
        else
            fail_run(err);
    }
    if (opts.save_at_frame >= 0 && f == opts.save_at_frame) {
        std::string err;
        if (machine.save_state(opts.save_at, &err)) {
            std::fprintf(stderr, "[state] guardado %s\n", opts.save_at.c_str());
            outcome.state_written = true;
        } else {
            std::fprintf(stderr, "[state] error al guardar %s\n", opts.save_at.c_str());
            fail_run("no se pudo guardar el savestate " + opts.save_at + ": " + err);
        }
    }
    if (opts.frames >= 0 && f >= opts.frames) action = FrameAction::Quit;
}

void Host::fail_run(const std::string& why) {
    outcome.error += outcome.error.empty() ? why : "; " + why;
}

void Host::output_failed(const char* tag, const char* what, const std::string& path, const std::string& why) {
    const std::string text = std::string(what) + " " + path + (why.empty() ? "" : ": " + why);
    std::fprintf(stderr, "[%s] %s\n", tag, text.c_str());
    outcome.output_errors += outcome.output_errors.empty() ? text : "; " + text;
}

// ZV_MENU_SHOT=N:prefix: pictures of the menu's tabs and of the game at frame N.
void Host::menu_shots(uint64_t F, const uint16_t* frame) {
    const char* env = std::getenv("ZV_MENU_SHOT");
    if (!env) return;
    const char* colon = std::strchr(env, ':');
    if (!colon || int64_t(F) != std::atoll(env)) return;
    if (!ui::ready()) {
        std::fputs("[ui] sin interfaz: no hay capturas del menú\n", stderr);
        return;
    }
    std::string prefix = colon + 1;
    if (const char* size = std::getenv("ZV_MENU_SHOT_SIZE")) {
        int w = 0, h = 0;
        if (std::sscanf(size, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            SDL_SetWindowSize(window, w, h);
            SDL_PumpEvents();
            int ow = 0, oh = 0;
            SDL_GetRendererOutputSize(renderer, &ow, &oh);
            std::fprintf(stderr, "[ui] ventana %dx%d\n", ow, oh);
        }
    }
    bool was_open = menu_open, was_focus = menu_focus;
    MenuTab was_tab = menu_tab;
    open_menu();
    auto shot = [&](const char* suffix) {
        for (int i = 0; i < 3; ++i) present(frame);
        shot_path = prefix + suffix;
        present(frame);
    };
    menu_tab = MenuTab::video_audio;
    shot("_main.png");
    menu_tab = MenuTab::controls;
    panel.player = 0;
    panel.capture = 2;
    shot("_ctrl.png");
    panel.capture = -1;
    menu_tab = MenuTab::game;
    shot("_game_tab.png");
    save_slot(9);
    menu_tab = MenuTab::save_states;
    shot("_saves.png");
    menu_open = was_open;
    menu_tab = was_tab;
    menu_focus = was_focus;
    // The game picture alone: the slot's notice is not part of it.
    ui::toast(std::string());
    shot_path = prefix + "_game.png";
    present(frame);
}

void Host::open_pad(int device_index) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    for (SDL_GameController* p : pads)
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(p)) == id) return;
    SDL_GameController* pad = SDL_GameControllerOpen(device_index);
    if (!pad) return;
    pads.push_back(pad);
    const char* name = SDL_GameControllerName(pad);
    std::fprintf(stderr, "[input] mando %zu: %s\n", pads.size() - 1, name ? name : "");
}

void Host::handle_event(const SDL_Event& e, FrameAction& action) {
    if ((e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED) && ui::ready())
        ui::process_event(e);
    switch (e.type) {
        case SDL_QUIT:
            action = FrameAction::Quit;
            quit_all = true;
            return;
        case SDL_KEYDOWN: {
            if (e.key.repeat) return;
            SDL_Scancode sc = e.key.keysym.scancode;
            if (net_active && sc != SDL_SCANCODE_F11 && sc != SDL_SCANCODE_F12 && sc != SDL_SCANCODE_ESCAPE)
                return;
            switch (sc) {
                case SDL_SCANCODE_P:
                    paused = !paused;
                    break;
                case SDL_SCANCODE_F1:
                    test_switch = !test_switch;
                    std::fprintf(stderr, "[ui] test switch %s\n", test_switch ? "ON" : "OFF");
                    break;
                case SDL_SCANCODE_F3:
                    machine.dsw = settings.dsw();
                    action = FrameAction::Reset;
                    break;
                case SDL_SCANCODE_F5:
                    save_slot(slot);
                    break;
                case SDL_SCANCODE_F7:
                    slot = (slot + 1) % 10;
                    ui::toast(fmt(S{90} /* Slot %d selected */, slot + 1));
                    break;
                case SDL_SCANCODE_F8:
                    machine.dump_capture(capture_dir);
                    break;
                case SDL_SCANCODE_F9:
                    load_slot(slot, action);
                    break;
                case SDL_SCANCODE_F10:
                    open_menu();
                    break;
                case SDL_SCANCODE_F11:
                    settings.fullscreen = !settings.fullscreen;
                    SDL_SetWindowFullscreen(window, settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                    break;
                case SDL_SCANCODE_F12:
                    save_screenshot_key();
                    break;
                case SDL_SCANCODE_ESCAPE:
                    action = FrameAction::Quit;
                    break;
                default:
                    break;
            }
            return;
        }
        case SDL_CONTROLLERBUTTONDOWN:
            if (!net_active && e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE) open_menu();
            return;
        case SDL_CONTROLLERDEVICEADDED:
            open_pad(e.cdevice.which);
            return;
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto it = std::find_if(pads.begin(), pads.end(), [&](SDL_GameController* p) {
                return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(p)) == e.cdevice.which;
            });
            if (it != pads.end()) {
                SDL_GameControllerClose(*it);
                pads.erase(it);
            }
            return;
        }
        default:
            return;
    }
}

void Host::update_title(uint64_t frame, uint64_t now) {
    ++title_frames;
    refresh_title(frame, now);
}

void Host::refresh_title(uint64_t frame, uint64_t now) {
    // Pausing, resuming and fast-forward show at once; a paused title
    // changes only with the frame (a slot loaded while paused).
    const bool changed = paused != title_paused || fast_forward != title_fast;
    if (!changed && (paused ? frame == title_frame : now - title_time < kTitleIntervalNs)) return;
    // A rate is shown only over a whole interval of one state.
    const double fps = changed || paused ? -1 : double(title_frames) * 1e9 / double(now - title_time);
    const std::string text = title_text(frame, fps);
    if (window)
        SDL_SetWindowTitle(window, text.c_str());
    else
        std::fprintf(stderr, "%s\n", text.c_str());
    title_paused = paused;
    title_fast = fast_forward;
    title_frame = frame;
    title_time = now;
    title_frames = 0;
}

std::string Host::title_text(uint64_t frame, double fps) const {
    char text[320];
    if (net_active) {
        std::snprintf(text, sizeof text, "%s  |  %.1f fps  |  frame %" PRIu64 "  |  rollbacks %llu  |  %s",
                      title.c_str(), fps, frame, static_cast<unsigned long long>(net.rollbacks),
                      net_status.c_str());
        return text;
    }
    // What the game is doing: stopped (P goes on), running fast (Tab held),
    // or the rate it runs at.
    const bool en = language() == Lang::en;
    std::string state;
    if (paused) {
        state = en ? "  |  PAUSED (P)" : "  |  EN PAUSA (P)";
    } else {
        if (fps >= 0) {
            char rate[32];
            std::snprintf(rate, sizeof rate, "  |  %.1f fps", fps);
            state = rate;
        }
        if (fast_forward) state += en ? "  |  >> FAST (Tab)" : "  |  >> RÁPIDO (Tab)";
    }
    std::snprintf(text, sizeof text,
                  "%s%s  |  frame %" PRIu64 "  |  rec %" PRIu64 " / interp %" PRIu64 "  |  %s%s  |  %s",
                  title.c_str(), state.c_str(), frame, zv_rec_stat_rec_calls(), zv_rec_stat_interp_calls(),
                  fmt(S{176} /* slot %d */, slot + 1).c_str(), test_switch ? "  |  TEST" : "",
                  tr(S{177} /* F10: settings */));
    return text;
}

void Host::report_frame_stats() {
    size_t n = frame_stats.size();
    if (n <= 2) return;
    std::vector<double> emulate, between, age;
    auto ms = [](uint64_t a, uint64_t b) { return double(a - b) / 1e6; };
    for (size_t i = 1; i < n; ++i) {
        emulate.push_back(ms(frame_stats[i].t_start, frame_stats[i - 1].t_end));
        between.push_back(ms(frame_stats[i].t_presented, frame_stats[i - 1].t_presented));
        age.push_back(ms(frame_stats[i].t_start, frame_stats[i - 1].t_polled));
    }
    std::fprintf(stderr, "[frames] %zu cuadros\n", n);
    const std::pair<const char*, const std::vector<double>*> series[] = {
        {"emular", &emulate}, {"entre imagenes", &between}, {"edad de la entrada", &age}};
    for (const auto& [name, values] : series) {
        std::vector<double> v = *values;
        std::sort(v.begin(), v.end());
        size_t m = v.size();
        auto at = [&](double q) { return v[size_t(double(m - 1) * q)]; };
        std::fprintf(stderr, "[frames] %-22s p1 %6.2f  p50 %6.2f  p99 %6.2f  max %6.2f ms\n", name, at(0.01),
                     at(0.5), at(0.99), v[m - 1]);
    }
    int late = 0;
    std::string list;
    for (size_t k = 1; k <= emulate.size(); ++k) {
        if (emulate[k - 1] <= kLateMs) continue;
        if (late++ < 40) list.append(" ").append(std::to_string(k));
    }
    std::fprintf(stderr, "[frames] %d cuadros no alcanzaron a emularse a tiempo:%s\n", late, list.c_str());
}
