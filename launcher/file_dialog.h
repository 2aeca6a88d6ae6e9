// Native open-file and open-folder dialogs, in the shape of SDL3's dialog
// calls (SDL2 has none). The dialog runs on its own thread and calls back
// from there once: with the chosen paths (a list ended by a null entry), with
// an empty list when the user cancelled, or with a null list on an error.
#pragma once

#include <SDL.h>

// `filter` is the index of the filter the user chose, or -1 when unknown.
using DialogFileCallback = void (*)(void* userdata, const char* const* filelist, int filter);

// One file filter: a name shown to the user and extensions joined by ";"
// ("zip;chd"), or "*" for every file.
struct DialogFileFilter {
    const char* name;
    const char* pattern;
};

void show_open_file_dialog(DialogFileCallback callback, void* userdata, SDL_Window* window,
                           const DialogFileFilter* filters, int nfilters, const char* default_location,
                           bool allow_many);
void show_open_folder_dialog(DialogFileCallback callback, void* userdata, SDL_Window* window,
                             const char* default_location, bool allow_many);
