// The launcher: the window zv1 shows before a game. It owns the window, its
// renderer and the user-interface layer for its whole life, shows the
// first-run wizard or the main tabs until PLAY, and lends the window to each
// game (run_game). It meets the game only through the data folder's
// game.ini, reloaded every time it comes back to the front.
//
//   run_launcher, Launcher, event loop, frame, save, screenshots . launcher.cpp
//   window, wizard, tabs, piece table, language row, popups ...... launcher_screens.cpp
//   offered files, dialogs and their mailbox, job reactions ...... launcher_jobs.cpp
//   the state record Launcher::Impl ............................... launcher_impl.h
//   background scan and install ................................... import_job.h
//   the check for a newer release ................................. update_check.h
//   default game.ini and the first screen ......................... default_config.h
//   native file and folder dialogs ................................ file_dialog.h
#pragma once

#include <SDL.h>

#include <filesystem>
#include <memory>
#include <string>

// The program with the launcher: 0 after a normal end, 1 when SDL, the
// window, the renderer or the interface could not be started. An empty
// folder means the default data folder.
int run_launcher(const std::string& data_dir_utf8);

class Launcher {
  public:
    Launcher(SDL_Window* window, SDL_Renderer* renderer, std::filesystem::path data_dir);
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Shows the launcher until PLAY (1) or the window is closed (0).
    int run();
    // Puts `text` into the error popup.
    void show_error(const std::string& text);
    // Saves a PNG of every screen: prefix + "_" + view name + ".png".
    void screenshots(const std::string& prefix);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
    std::filesystem::path data_dir_;
};
