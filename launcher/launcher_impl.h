// The launcher's state and its per-frame operations (main thread only).
// Shared with other threads: the job's state (import_job.h), the update
// check's state (update_check.h) and the dialog mailbox `box`, which the
// dialogs' callbacks fill from their own thread under its mutex.
#pragma once

#include <SDL.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/panels.h"
#include "frontend/settings.h"
#include "gamedata/known.h"
#include "gamedata/library.h"
#include "launcher/import_job.h"
#include "launcher/launcher.h"
#include "launcher/update_check.h"

// Whether a file of the saves folder, by its name, is a saved game: a state
// file (".state"), a slot's picture ("zv1_slot<digits>.png"), or either
// with the temporary name of a save cut short. Screenshots and everything else are
// the player's and stay.
bool is_saved_game(const std::string& name);
// Removes the saved games of the data folder's saves folder (not its
// sub-folders); errors are not reported.
void delete_saved_games(const std::filesystem::path& data_dir);

// What the launcher window shows: the first-run wizard's three steps in
// order, or the main tabs.
enum class LauncherScreen : int { wizard_step1 = 0, wizard_step2 = 1, wizard_step3 = 2, main_tabs = 3 };
// The main tabs, in the order the tab bar shows them; `none` asks for no tab.
enum class LauncherTab : int { none = -1, play = 0, controls = 1, video_audio = 2, files = 3, about = 4 };
// What the import job was last started for (until its end is handled).
enum class JobKind : int { none = 0, scan = 1, install = 2 };

struct Launcher::Impl {
    // Paths offered by file dialogs and dropped files, waiting to be taken.
    struct DlgBox {
        std::mutex mutex;
        std::vector<std::filesystem::path> paths;
        bool cancelled = false;
    };

    Impl(SDL_Window* w, SDL_Renderer* r, std::filesystem::path dir);

    SDL_Window* window;
    SDL_Renderer* renderer;
    std::filesystem::path data_dir;
    Settings settings;
    std::vector<SDL_GameController*> pads;
    panels::Ctx ctx;
    Library library;
    bool library_ok = false;
    ImportJob job;
    UpdateCheck update;
    std::vector<std::filesystem::path> offered_paths;
    bool scan_valid = false;       // the job's scan belongs to offered_paths
    bool auto_install = false;     // install as soon as the next scan ends
    bool offered_on_main = false;  // the last offer came from the main screen (its reasons show there)
    JobKind job_kind = JobKind::none;
    LauncherScreen screen = LauncherScreen::wizard_step1;
    LauncherTab current_tab = LauncherTab::play;
    LauncherTab tab_request = LauncherTab::none;
    bool focus = true;
    std::string error_message;  // non-empty: the error popup is shown
    std::string job_error;      // last install failure
    int result = 0;             // 1 play, 0 leave
    bool leave = false;
    std::shared_ptr<DlgBox> box = std::make_shared<DlgBox>();
    bool finishing = false;  // left while a job runs

    // launcher.cpp
    void reload_settings();
    void reload_library();
    void save();
    void frame();
    void close_pads();
    void open_pad(int device_index);
    void handle_event(const SDL_Event& e);

    // launcher_screens.cpp
    void draw();
    void draw_main();
    void draw_wizard();
    void draw_play();
    void draw_files();
    void draw_about();
    bool big_button(const char* text, bool enabled);
    void piece_table(bool scan_view);
    bool piece_in_lib(Part part) const;
    bool all_ready() const;
    bool ready() const;
    bool found_pieces() const;
    void language_row();
    void progress_area();
    void offer_lines();
    void switch_version(const std::string& crc);

    // launcher_jobs.cpp
    void choose_folder();
    void choose_files();
    static void dialog_cb(void* userdata, const char* const* filelist, int filter);
    void add_inputs(const std::vector<std::filesystem::path>& list);
    void start_install();
    void poll_job();
};
