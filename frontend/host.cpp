// Host construction, start-up in its fixed order, and shut-down in its
// release order.
#include "frontend/host.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>

#include "board/cpu_rec.h"
#include "frontend/ini.h"
#include "frontend/library_files.h"
#include "frontend/pacing.h"
#include "frontend/record.h"
#include "frontend/run_outputs.h"
#include "frontend/ui.h"
#include "gamedata/folder_recovery.h"
#include "gamedata/input_file.h"
#include "gamedata/known.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"

namespace fs = std::filesystem;

namespace {

bool make_folder(const std::string& dir, std::string* err) {
    std::error_code ec;
    fs::create_directories(path_from_utf8(dir), ec);
    if (!ec) return true;
    if (err) *err = fmt(S{174} /* could not create the fo… */, dir) + ": " + ec.message();
    return false;
}

}  // namespace

std::string resolve_ini_path(const std::string& ini_path, const std::string& value) {
    fs::path v = path_from_utf8(value);
    fs::path p = v.is_absolute() ? v : path_from_utf8(ini_path).parent_path() / v;
    return path_to_utf8(p.lexically_normal());
}

std::string find_rom(const std::string& dir, const std::string& key) {
    std::error_code ec;
    fs::directory_iterator it(path_from_utf8(dir), ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return {};
        std::string name = path_to_utf8(it->path().filename());
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (name.find(key) != std::string::npos) return path_to_utf8(it->path());
    }
    return {};
}

Host::Host() {
    frame_stats_on = std::getenv("ZV_FRAMESTATS") != nullptr;
    panel.settings = &settings;
    panel.pads = &pads;
}

std::string sound_rom_notice(const std::string& key) {
    std::string board = key;
    for (char& c : board) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return fmt(S{138} /* Sound %s */, board) + ": " + tr(S{103} /* missing */) + " " +
           tr(S{2} /* (no audio) */);
}

// The files every run reads beside the game's own: game.ini and the
// command line's inputs.
std::vector<RunInput> Host::command_line_inputs(const Ini& ini) const {
    return {
        {ini.path, "el archivo de configuración"},
        {opts.load, "el savestate que se carga", true},
        {opts.replay, "la repetición que se reproduce"},
        {opts.input_script, "el guion de entradas"},
    };
}

// The command line's outputs against `inputs` and the data folder `data`
// (may be ""), once the run's folders exist: a name reaches them as the
// writers will see it, also through a link to a folder made just now.
bool Host::outputs_free(const std::vector<RunInput>& inputs, const std::string& data,
                        std::string* err) const {
    std::string why = output_refusal(opts, inputs, data);
    if (why.empty()) return true;
    if (err) *err = why;
    return false;
}

// Steps 2 to 7: where every game file comes from. The command line's
// outputs are checked against them once the run's folders are made, before
// anything else is created, locked or put right.
bool Host::init_files(const Ini& ini, std::string* err, MachinePaths* paths) {
    auto resolved = [&](const char* key, const char* def) {
        return resolve_ini_path(ini.path, ini.str(key, def));
    };
    std::vector<RunInput> inputs = command_line_inputs(ini);
    if (!opts.data.empty()) return init_data_files(inputs, err, paths);
    paths->rom = resolved("paths.rom", "../zorvath rampart/U98 - MAIN CODE/U98-l15d");
    paths->disk = resolved("paths.disk", "../zorvath rampart/HD IMAGE/zv.img");
    saves_dir = resolved("paths.saves", "saves");
    capture_dir = resolved("paths.capture", "capture");
    paths->overlay = opts.net_mode != NetMode::local ? std::string() : saves_dir + "/zv1_disk.ovl";
    const std::string sound_dir = resolved("paths.samples", "../zorvath rampart/SAMPLES");
    find_sound_roms(sound_dir, paths, false);

    inputs.push_back({paths->rom, "la ROM de programa"});
    inputs.push_back({paths->disk, "la imagen del disco"});
    inputs.push_back({paths->overlay, "el archivo de escrituras del disco"});
    for (const std::string& rom : paths->sound) inputs.push_back({rom, "una ROM de sonido"});
    if (!paths->overlay.empty())
        inputs.push_back(
            {saves_dir + "/" + kLockFileName, "el archivo de bloqueo de la carpeta " + saves_dir});
    if (!make_folder(saves_dir, err) || !make_folder(capture_dir, err)) return false;
    if (!outputs_free(inputs, "", err)) return false;
    // Two runs must not write one overlay file.
    if (!paths->overlay.empty()) {
        if (!lock_folder(path_from_utf8(saves_dir), &folder_lock, err)) return false;
        remove_saves_leftovers(path_from_utf8(saves_dir));  // what a killed run's writes left
    }
    // Looked for again, and told, once the folder is held.
    find_sound_roms(sound_dir, paths, true);
    return true;
}

// The sound ROMs of a game.ini run, by name in their folder; none when one
// is missing (the game plays silent). `tell`: the reason is said.
void Host::find_sound_roms(const std::string& sound_dir, MachinePaths* paths, bool tell) {
    paths->sound.clear();
    // A folder that is there but cannot be read (no right to, no
    // descriptor left) is told with its reason, not as a missing ROM.
    std::error_code unread;
    (void)fs::directory_iterator(path_from_utf8(sound_dir), unread);
    if (unread && unread != std::errc::no_such_file_or_directory && unread != std::errc::not_a_directory) {
        if (tell)
            std::fprintf(stderr, "[dcs] no se pudo leer la carpeta %s: %s (sin sonido)\n", sound_dir.c_str(),
                         system_text(unread).c_str());
        return;
    }
    for (const char* key : kSoundKeys) {
        std::string f = find_rom(sound_dir, key);
        if (f.empty()) {
            if (tell) {
                std::fprintf(stderr, "[dcs] falta la ROM %s en %s (sin sonido)\n", key, sound_dir.c_str());
                missing_sound_rom = key;
            }
            paths->sound.clear();
            return;
        }
        paths->sound.push_back(f);
    }
}

// The game files of a data folder's library; `inputs` are the command
// line's.
bool Host::init_data_files(const std::vector<RunInput>& inputs, std::string* err, MachinePaths* paths) {
    // Held from before the folder is put right until the run has ended.
    if (!lock_folder(path_from_utf8(opts.data), &folder_lock, err)) return false;
    LibraryFiles lib;
    if (!library_files(opts.data, &lib, err)) return false;
    paths->rom = lib.rom;
    paths->disk = lib.disk;
    saves_dir = lib.saves;
    if (!make_folder(saves_dir, err)) return false;
    if (!outputs_free(inputs, opts.data, err)) return false;
    capture_dir = path_to_utf8(path_from_utf8(opts.data) / "capture");
    paths->overlay = opts.net_mode != NetMode::local ? std::string() : lib.overlay;
    paths->sound = lib.sound;
    data_rom_crcs = lib.crcs;
    return true;
}

// Step 11: window, renderer, picture texture, interface layer, gamepads.
bool Host::init_window(const Ini& ini, std::string* err, SDL_Window* given_window,
                       SDL_Renderer* given_renderer) {
    if (owns_window) {
        Uint32 flags = SDL_WINDOW_RESIZABLE | (settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  320 * settings.scale, 240 * settings.scale, flags);
        if (!window) {
            if (err) *err = SDL_GetError();
            return false;
        }
        if (settings.display > 0) panels::apply_display(window, settings);
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (!renderer) {
            if (err) *err = SDL_GetError();
            return false;
        }
    } else {
        window = given_window;
        renderer = given_renderer;
        SDL_SetWindowFullscreen(window, settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        SDL_SetWindowTitle(window, title.c_str());
    }
    SDL_RenderSetVSync(renderer, settings.vsync ? 1 : 0);
    Uint32 format = ini.flag("video.swap_rb", false) ? SDL_PIXELFORMAT_XRGB1555 : SDL_PIXELFORMAT_XBGR1555;
    frame_tex = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, 320, 240);
    if (!frame_tex) {
        if (err) *err = SDL_GetError();
        return false;
    }
    apply_video();
    if (!ui::init(window, renderer)) std::fputs("[ui] no se pudo iniciar la interfaz\n", stderr);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        if (SDL_GameController* pad = SDL_GameControllerOpen(i)) pads.push_back(pad);
    }
    return true;
}

bool Host::init(const Ini& ini, const Options& o, std::string* err, SDL_Window* given_window,
                SDL_Renderer* given_renderer) {
    opts = o;
    needs_shutdown = true;
    owns_window = !given_window || !given_renderer;

    MachinePaths paths;
    if (!init_files(ini, err, &paths)) return false;
    // Files named for reading that cannot serve end the start-up with a
    // message, before anything runs.
    if (!regular_inputs({&paths.rom, &paths.disk}, err)) return false;
    if (!opts.load.empty() && !state_file_ok(opts.load, err)) return false;
    if (!opts.replay.empty() && !replay_file_ok(opts.replay, err)) return false;
    if (!load_script(err)) return false;

    settings.load(ini);
    settings.apply_language();
    machine.dsw = settings.dsw();
    machine.set_sound_status_high(ini.flag("sound.status_high", true));
    pace_on = settings.pace;

    if (opts.capture) zv_enable_call_capture();

    Uint32 subsystems = opts.headless ? 0 : (SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    if (SDL_Init(subsystems) != 0) {
        if (err) *err = SDL_GetError();
        return false;
    }
    if (!opts.headless && !init_window(ini, err, given_window, given_renderer)) return false;
    // A game without its sound ROMs plays silent: said once in the window
    // too, in the settings' language.
    if (!missing_sound_rom.empty()) ui::toast(sound_rom_notice(missing_sound_rom), ui::kCapture);

    // The settings are written back only once the run has started (below):
    // a failed start-up leaves game.ini exactly as the user wrote it, even
    // where loading clamped a value.
    if (!machine.init(paths, this, err)) return false;
    // A data folder's ROMs are checked in memory, as loaded: a file copied
    // over one of them is refused before a frame runs.
    if (!data_rom_crcs.empty()) {
        std::string why = loaded_rom_fault(opts.data, data_rom_crcs, machine.rom, machine.dcs.rom_bytes());
        if (!why.empty()) {
            if (err) *err = why;
            return false;
        }
    }
    try {
        zv_rec_init(opts.interp ? false : ini.flag("recomp.enabled", true));
    } catch (const std::bad_alloc&) {
        if (err) *err = "memoria insuficiente para las tablas del código recompilado";
        return false;
    }

    // The sound board queues samples only while an output or a WAV file
    // takes them.
    if (!opts.headless && ini.flag("audio.enabled", true) && !paths.sound.empty()) open_audio(ini);
    if (!opts.wav.empty()) open_wav();
    machine.set_sound_output(stream || wav.is_open());

    open_input_files();

    if (opts.net_mode != NetMode::local) {
        NetConfig& n = opts.net;
        n.delay = n.delay < 0 ? std::clamp(ini.num("net.delay", 2), 0, 8) : std::min(n.delay, 8);
        n.max_rollback = std::clamp(ini.num("net.max_rollback", 8), 1, 14);
        if (n.port < 1) n.port = ini.num("net.port", 7845);
        if (!start_net(err)) return false;
    }
    settings_path = ini.path;
    frame_due = title_time = monotonic_ns();
    return true;
}

void Host::check_requested_files() {
    if (!outcome.error.empty()) return;
    auto missing = [](const char* what, const std::string& path, int64_t frame) {
        return std::string("no se guardó ") + what + " " + path + ": la partida terminó sin el frame " +
               std::to_string(frame);
    };
    if (opts.screenshot_frame >= 0 && !outcome.screenshot_written)
        fail_run(missing("la captura", opts.screenshot, opts.screenshot_frame));
    if (opts.save_at_frame >= 0 && !outcome.state_written)
        fail_run(missing("el savestate", opts.save_at, opts.save_at_frame));
}

void Host::shutdown() {
    if (frame_stats_on) report_frame_stats();
    if (!needs_shutdown) return;
    needs_shutdown = false;
    check_requested_files();
    close_wav();
    close_recording();
    if (replay_file) std::fclose(replay_file);
    rec_file = replay_file = nullptr;
    if (!opts.headless) autosave_settings();
    free_slots();
    crt.release();
    close_audio();
    for (SDL_GameController* pad : pads) SDL_GameControllerClose(pad);
    pads.clear();
    if (frame_tex) SDL_DestroyTexture(frame_tex);
    frame_tex = nullptr;
    if (owns_window) {
        ui::shutdown();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        SDL_Quit();
    }
}
