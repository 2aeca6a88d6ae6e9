// The game files of a data folder, from its library.json.
#include "frontend/library_files.h"

#include "gamedata/folder_recovery.h"
#include "gamedata/library.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"

bool library_files(const std::string& data, LibraryFiles* out, std::string* err) {
    Library lib;
    // What a killed install, switch or game left is put right before the
    // files are used.
    if (!recover_folder(path_from_utf8(data), err)) return false;
    if (!load_library(path_from_utf8(data), &lib, err)) return false;
    if (!lib.complete()) {
        if (err) *err = fmt(S{158} /* the library in %s is in… */, data);
        return false;
    }
    out->rom = path_to_utf8(lib.rom());
    out->disk = path_to_utf8(lib.disk());
    out->saves = path_to_utf8(lib.saves());
    out->overlay = path_to_utf8(lib.overlay());
    // By piece, not by what the record happens to list: slot i of the board
    // is always u10 .. u36 in board order.
    out->sound.clear();
    for (size_t i = 0; i < 8; i++) out->sound.push_back(path_to_utf8(lib.sound_rom(i)));
    return true;
}
