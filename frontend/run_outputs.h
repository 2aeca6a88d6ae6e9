// The files that a game run writes because the command line named them
// (--record, --wav, --screenshot, --save-at) never land on a file the run
// reads or on a file of the data folder: one slip of the tab key must not
// turn the installed disk into a WAV file or the lock into a recording.
#pragma once

#include <string>
#include <vector>

#include "frontend/options.h"

// A file that a run reads, and what it is in the words of the refusal
// ("la imagen del disco"). The --load file may be the --save-at target: it
// is read whole before the run, and the save replaces it in one rename.
struct RunInput {
    std::string path;  // UTF-8; "" for none
    std::string what;
    bool load = false;  // the --load file
};

// "" when every output of `opts` is free; otherwise the line that refuses
// the first one that is not, naming the option and the file as given:
// "--wav: no se escribe en D/disk/zv.raw: es la imagen del disco". Called
// once the run's own folders exist, so that names reach them as the
// writers will. An output is the same file as an input when both are there
// and are one file (device and inode, links followed), or when they land
// at one place: the same folder (by device and inode, links and ".."
// resolved as the system resolves them) and the same name, for the entry
// itself and for where its links lead; names in folders not there yet are
// compared by their paths. `data` (may be "") is a data folder:
// library.json, its lock and the folders roms/, roms/programs/ and disk/
// with everything in and below them are its own, and so are the files that
// entries there lead to, whatever way leads to them. Two outputs that are
// one file are refused too. Nothing is opened or created.
std::string output_refusal(const Options& opts, const std::vector<RunInput>& inputs, const std::string& data);
