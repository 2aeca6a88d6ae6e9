// The launcher program, its event loop, the frame bracket, saving and the
// screenshot mode.
#include "launcher/launcher.h"

#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>

#include "frontend/ini.h"
#include "frontend/options.h"
#include "frontend/run_game.h"
#include "frontend/ui.h"
#include "gamedata/folder_lock.h"
#include "gamedata/folder_recovery.h"
#include "gamedata/library_check.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "launcher/build_settings.h"
#include "launcher/default_config.h"
#include "launcher/launcher_impl.h"

namespace fs = std::filesystem;

namespace {

constexpr Uint32 kIdleMs = 15;  // after every idle frame: at most about 60 frames per second

// A decimal count from the environment; text that is not a number is 0.
int64_t env_count(const char* text) {
    // Digits at the start are enough: "12x" gives 12. Without any, strtoll leaves `end` at `text`,
    // which tells "no number" from a real 0.
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    return end == text ? 0 : v;
}

// One game in the launcher's window. True when the user closed the window.
bool play_one(Launcher& launcher, const fs::path& data_dir, SDL_Window* window, SDL_Renderer* renderer) {
    // Settings are read from the file anew for each game, so the launcher must have saved its
    // changes before this; run() does so on its way out.
    Options opts;
    opts.from_launcher = true;
    opts.data = path_to_utf8(data_dir);
    opts.config = config_path(opts.data);
    if (const char* frames = std::getenv("ZV_GAME_FRAMES")) opts.frames = env_count(frames);
    Ini ini;
    // An unreadable file does not stop the game: the built-in default text is used instead, under
    // the same path.
    if (!ini.load(opts.config)) ini.load_text(std::string(kGameExampleIni, kGameExampleIniSize), opts.config);
    std::string error_text, notice;
    bool quit_all = false;
    if (run_game(opts, ini, window, renderer, &error_text, &quit_all, &notice))
        launcher.show_error(error_text);
    else if (!notice.empty())
        launcher.show_error(notice);  // why the match ended: the popup stays until it was read
    SDL_SetWindowTitle(window, tr(S{0} /* Zorvath Rampart (recomp) */));
    return quit_all;
}

}  // namespace

// Sets up SDL, the window, the renderer and the interface, takes the folder's lock, and then
// alternates between the launcher and its games in that one window. Returns 0 after a normal end
// and 1 when the setup or the lock fails.
int run_launcher(const std::string& data_dir_utf8) {
    const fs::path data_dir =
        data_dir_utf8.empty() ? default_data_dir(exe_dir()) : path_from_utf8(data_dir_utf8);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "Error: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow(tr(S{0} /* Zorvath Rampart (recomp) */), SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, 960, 720, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!window || !renderer || !ui::init(window, renderer)) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Zorvath Rampart recomp", SDL_GetError(), nullptr);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    // The launcher may write into the data folder at any time while it is
    // open (imports, version switches, settings, deleting saved games, its
    // games), so it holds the folder's lock for as long as it runs; its
    // import job and its games share the hold.
    FolderLock lock;
    std::string refused;
    std::error_code made;
    fs::create_directories(data_dir, made);
    if (!lock_folder(data_dir, &lock, &refused)) {
        // Said in the language of the folder's settings; nothing is written.
        Settings settings;
        Ini ini;
        ini.load(config_path(path_to_utf8(data_dir)));
        settings.load(ini);
        settings.apply_language();
        // Asked a second time because the refusal text of the first call was made before the
        // folder's language was applied.
        lock_folder(data_dir, &lock, &refused);
        std::fprintf(stderr, "Error: %s\n", refused.c_str());
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Zorvath Rampart recomp", refused.c_str(), window);
        ui::shutdown();
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    {
        // The inner block ends the launcher's life before the teardown below: its destructor
        // closes the controllers and waits for a running job, which must happen while SDL and the
        // window still exist.
        Launcher launcher(window, renderer, data_dir);
        const char* shot = std::getenv("ZV_LAUNCHER_SHOT");
        const char* autoplay = std::getenv("ZV_LAUNCHER_AUTOPLAY");
        if (autoplay) {
            // With the value "3" up to three games run in a row without the launcher's own loop.
            // Closing the window ends the series early, but the screenshots are still taken if
            // they were asked for.
            for (int64_t i = 0, n = env_count(autoplay); i < n; ++i) {
                if (play_one(launcher, data_dir, window, renderer)) break;
            }
            if (shot) launcher.screenshots(shot);
        } else if (shot) {
            launcher.screenshots(shot);
        } else {
            // A result of 1 asks for a game; closing the window gives 0. After a game the launcher
            // comes back, unless the window was closed during it.
            while (launcher.run() == 1) {
                if (play_one(launcher, data_dir, window, renderer)) break;
            }
        }
    }
    ui::shutdown();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

Launcher::Impl::Impl(SDL_Window* w, SDL_Renderer* r, fs::path dir)
    : window(w), renderer(r), data_dir(std::move(dir)) {
    // `ctx` keeps pointers to this object's own members, so settings and pads are changed in place
    // and the object must not be copied or moved.
    ctx.settings = &settings;
    ctx.pads = &pads;
    ctx.audio = true;
}

Launcher::Launcher(SDL_Window* window, SDL_Renderer* renderer, fs::path data_dir)
    : impl_(std::make_unique<Impl>(window, renderer, data_dir)), data_dir_(std::move(data_dir)) {
    // The order matters: the configuration exists before it is read, and recovery has run before
    // the library is loaded. Each later problem replaces the earlier message, so the popup shows
    // the last one found.
    Impl& s = *impl_;
    std::string text;
    if (!ensure_config(s.data_dir, &text)) s.error_message = text;
    // What a killed install, switch or game left is put right first.
    if (!recover_folder(s.data_dir, &text)) s.error_message = text;
    s.reload_library();
    // The files must still be what the library records (cheap: sizes and
    // the ROMs' CRC-32; the image is not hashed at a start).
    std::string fault;
    // Only a complete library is compared with its files; an incomplete one leads to the wizard in
    // any case.
    if (s.library_ok && s.library.complete()) fault = library_fault(s.library, LibraryCheck::roms);
    if (!fault.empty()) {
        s.error_message = fault + ": " + fmt(S{158} /* the library in %s is in… */, path_to_utf8(s.data_dir));
        std::fprintf(stderr, "[library] %s\n", s.error_message.c_str());
    }
    // decide_start loads the library from the folder again. A fault found above sends the user to
    // the wizard even if the record says complete.
    s.screen =
        decide_start(s.data_dir) && fault.empty() ? LauncherScreen::main_tabs : LauncherScreen::wizard_step1;
    s.reload_settings();
    // A tag given in the environment takes the place of the real update check. Screenshot runs
    // start no check either, so their pictures do not depend on its answer.
    if (const char* tag = std::getenv("ZV_UPDATE_FAKE")) {
        s.update.fake(tag, std::string(kReleaseTagUrl) + tag);
    } else if (s.settings.check_updates && !std::getenv("ZV_LAUNCHER_SHOT")) {
        s.update.start(kRepository);
    }
    panels::apply_display(window, s.settings);
    if (s.settings.fullscreen) SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

Launcher::~Launcher() {
    // The pads are raw SDL handles that nothing else releases, so they are closed by hand before
    // the object goes.
    impl_->close_pads();
    impl_.reset();  // waits for a running job
}

void Launcher::show_error(const std::string& text) {
    impl_->error_message = text;
}

void Launcher::Impl::close_pads() {
    for (SDL_GameController* pad : pads) SDL_GameControllerClose(pad);
    pads.clear();
}

// `device_index` is a position in SDL's current device list, whereas an open pad is known by its
// instance id. The ids are compared because a pad can arrive twice, from the loop in
// reload_settings and from SDL's "added" event; it must be listed once.
void Launcher::Impl::open_pad(int device_index) {
    if (!SDL_IsGameController(device_index)) return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    for (SDL_GameController* p : pads) {
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(p)) == id) return;
    }
    if (SDL_GameController* pad = SDL_GameControllerOpen(device_index)) pads.push_back(pad);
}

// Starts from defaults, so a key gone from the file does not keep its old value. Unsaved changes
// are lost, and pointers to pads taken before this call are no longer valid.
void Launcher::Impl::reload_settings() {
    settings = Settings{};
    Ini ini;
    ini.load(config_path(path_to_utf8(data_dir)));  // missing or unreadable: defaults everywhere
    settings.load(ini);
    settings.apply_language();
    close_pads();
    for (int i = 0; i < SDL_NumJoysticks(); ++i) open_pad(i);
}

void Launcher::Impl::reload_library() {
    std::string ignored;
    library_ok = load_library(data_dir, &library, &ignored);
    // After a failed load the library is replaced by an empty one, so no half-read record is used.
    if (!library_ok) library = Library{};
}

// ensure_config comes first, so a file deleted while the launcher was open is created again before
// the settings go into it. A failure shows a toast with the reason, or the path if there is none,
// and the launcher goes on.
void Launcher::Impl::save() {
    std::string reason;
    const std::string path = config_path(path_to_utf8(data_dir));
    if (ensure_config(data_dir, &reason) && settings.save(path, &reason)) return;
    ui::toast(std::string(tr(S{54} /* Could not save */)) + ": " + (reason.empty() ? path : reason),
              ui::kError);
}

// Draws one frame but does not present it: run() presents at once, while screenshots() reads the
// pixels first.
void Launcher::Impl::frame() {
    panels::sync_nav(ctx);
    SDL_SetRenderDrawColor(renderer, 12, 8, 6, 255);
    SDL_RenderClear(renderer);
    ui::begin_frame();
    draw();
    ui::end_frame();
    // Window changes asked for while drawing wait until the frame is finished. The flags are then
    // cleared together, so that each change is acted on once.
    if (ctx.changed_fullscreen)
        SDL_SetWindowFullscreen(window, settings.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (ctx.changed_display) panels::apply_display(window, settings);
    ctx.changed_fullscreen = ctx.changed_video = ctx.changed_volume = ctx.changed_display = false;
}

void Launcher::Impl::handle_event(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            leave = true;
            result = 0;
            return;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                leave = true;
                result = 0;
                return;
            }
            break;
        case SDL_CONTROLLERDEVICEADDED:
            // In an "added" event `which` is a device index; in the "removed" event below it is an
            // instance id, so the two cannot be looked up the same way.
            open_pad(e.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            for (size_t i = 0; i < pads.size(); ++i) {
                if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads[i])) == e.cdevice.which) {
                    SDL_GameControllerClose(pads[i]);
                    pads.erase(pads.begin() + long(i));
                    break;
                }
            }
            break;
        case SDL_DROPFILE:
            if (e.drop.file) {
                // A drop on the main screen also sets `auto_install`; in the wizard the path is
                // just collected. SDL hands over the string, so it has to be freed here.
                if (screen == LauncherScreen::main_tabs) auto_install = true;
                {
                    std::lock_guard<std::mutex> lock(box->mutex);
                    box->paths.push_back(path_from_utf8(e.drop.file));
                }
                SDL_free(e.drop.file);
            }
            return;
        default:
            break;
    }
    // While a control is being captured, events go to the capture and presses stop there. Releases
    // still reach the interface, so a key it saw go down before the capture does not stay held.
    if (ctx.capture >= 0) {
        panels::capture_event(ctx, e);
        if (!panels::is_release(e)) return;
    }
    ui::process_event(e);
}

// Shows the launcher until something sets `leave`, and returns the result. It is called again
// after every game, so it resets its state and reads the settings and library anew.
int Launcher::run() {
    Impl& s = *impl_;
    s.leave = false;
    s.focus = true;
    s.result = 0;
    s.reload_settings();
    // A size of 0 by 0 turns off any logical scaling still set on the renderer, so the launcher
    // draws in real pixels.
    SDL_RenderSetLogicalSize(s.renderer, 0, 0);
    if (s.screen == LauncherScreen::main_tabs) {
        s.reload_library();
        if (!s.library_ok || !s.library.complete()) s.screen = LauncherScreen::wizard_step1;
    }
    for (;;) {
        SDL_Event e;
        // All waiting events are handled before the next frame. `leave` is tested only after a
        // frame, so a frame that has begun is always presented.
        if (SDL_PollEvent(&e)) {
            s.handle_event(e);
            continue;
        }
        s.poll_job();
        s.frame();
        SDL_RenderPresent(s.renderer);
        SDL_Delay(kIdleMs);
        if (s.leave) break;
    }
    // Leaving waits for the job but keeps drawing, so the window does not look frozen. Events are
    // taken and thrown away in the meantime, except that the strings of dropped files are freed.
    if (s.job.running.load()) {
        s.finishing = true;
        s.job.cancel.store(true);  // a scan stops early; an install runs to its end
        while (s.job.running.load()) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_DROPFILE) SDL_free(e.drop.file);
            }
            s.frame();
            SDL_RenderPresent(s.renderer);
            SDL_Delay(kIdleMs);
        }
        s.finishing = false;
    }
    // `running` turns false shortly before the thread ends, so the join is still needed. Saving
    // comes last, once the worker is surely done with the folder.
    s.job.wait();
    s.save();
    return s.result;
}

// Draws each view in turn and writes it as a PNG named from prefix and view: "out/a" gives
// "out/a_wiz1.png". A picture that cannot be made is skipped without a message, and the screen
// shown before is restored.
void Launcher::screenshots(const std::string& prefix) {
    Impl& s = *impl_;
    SDL_RenderSetLogicalSize(s.renderer, 0, 0);
    const LauncherScreen saved_screen = s.screen;
    struct View {
        LauncherScreen screen;
        LauncherTab tab;
        const char* name;
    };
    using Sc = LauncherScreen;
    using Tb = LauncherTab;
    static const View kViews[] = {
        {Sc::wizard_step1, Tb::none, "wiz1"},       {Sc::wizard_step2, Tb::none, "wiz2"},
        {Sc::wizard_step3, Tb::none, "wiz3"},       {Sc::main_tabs, Tb::play, "jugar"},
        {Sc::main_tabs, Tb::controls, "controles"}, {Sc::main_tabs, Tb::video_audio, "video"},
        {Sc::main_tabs, Tb::files, "archivos"},     {Sc::main_tabs, Tb::about, "acerca"}};
    for (const View& v : kViews) {
        s.screen = v.screen;
        if (v.tab != LauncherTab::none) s.tab_request = v.tab;
        // Three frames are shown first so that the tab request and the layout can settle. The
        // fourth is read before it is presented, because the back buffer's content is not reliable
        // after a present.
        for (int i = 0; i < 3; ++i) {
            SDL_PumpEvents();
            s.frame();
            SDL_RenderPresent(s.renderer);
        }
        s.frame();
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(s.renderer, &w, &h);
        if (SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)) {
            if (SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels,
                                     shot->pitch) == 0)
                IMG_SavePNG(shot, (prefix + "_" + v.name + ".png").c_str());
            SDL_FreeSurface(shot);
        }
        SDL_RenderPresent(s.renderer);
    }
    s.screen = saved_screen;
}
