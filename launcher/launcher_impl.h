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
// with the ".tmp" of a save cut short. Screenshots and everything else are
// the player's and stay.
bool is_saved_game(const std::string& name);
// Removes the saved games of the data folder's saves folder (not its
// sub-folders); errors are not reported.
void delete_saved_games(const std::filesystem::path& data_dir);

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
    int job_kind = 0;              // 0 nothing, 1 scan, 2 install (until its end is handled)
    int screen = 0;                // 0..2 wizard steps, 3 main tabs
    int current_tab = 0;           // 0 Play, 1 Controls, 2 Video and sound, 3 Files, 4 About
    int tab_request = -1;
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
