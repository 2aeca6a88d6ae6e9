// One game run, from the command line or from the launcher.
#pragma once

#include <SDL.h>

#include <string>

#include "frontend/options.h"

struct Ini;

// Plays one game with a fresh Host. True when the run FAILED (*err then
// holds the reason): it could not start, or a file that the options named
// could not be loaded or written during the run, or the disk's writes could
// not be kept in the overlay file at the end; false after a run that
// started and ended well. An online match that did not end as asked (the
// peer left or went silent, a desync) fails too, with the session's texts
// as its reason. SIGINT, SIGTERM and SIGHUP end the run like a quit.
// `window` and `renderer` are the launcher's, or null; `quit_all` (may be
// null) receives whether the user closed the program; `notice` (may be
// null) why an online match ended when the player did not end it, or "";
// `told` (may be null) whether the failure's reason was already told to
// the player (on standard error and in the window), so that the caller
// only has to report the failure itself.
bool run_game(const Options& opts, const Ini& ini, SDL_Window* window, SDL_Renderer* renderer,
              std::string* err, bool* quit_all, std::string* notice = nullptr, bool* told = nullptr);

// data_folder / "config" / "game.ini".
std::string config_path(const std::string& data_folder);
