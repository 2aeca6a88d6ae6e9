// The command line's outputs against the files a run reads and the files a
// data folder owns: by identity (hard links, links followed) and by place
// (names that do not exist yet, spelt in other ways).
#include "frontend/run_outputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

using RunOutputs = test_files::TempDir;
using test_files::write_file;

// Builds one folder tree, describes two runs over it as lists of inputs, then puts each case's
// outputs into a fresh Options and compares the whole text output_refusal returns. The cases share
// the tree and write nothing to it, so their order does not matter.
TEST_F(RunOutputs, OutputsOverInputsOrTheDataFolderAreRefused) {
    const fs::path data = dir / "D";
    // Each file holds its own name as content. The links made below need some of these files
    // first: a hard link needs an existing target, and the link under D/roms needs that folder.
    // saves/zv1_disk.ovl is left out on purpose, because a case needs an input that is not on
    // disk.
    for (const char* f :
         {"game.ini", "rom.bin", "disk.img", "sound/u10.bin", "r.rec", "s.txt", "st.state", "dumps/u98",
          "D/library.json", "D/zv1.lock", "D/roms/u10.bin", "D/roms/programs/7b65ca3d.bin", "D/disk/zv.raw",
          "D/disk/zv.ovl", "D/saves/k.state"})
        ASSERT_TRUE(write_file(dir / f, std::string(f)));
    // Stays empty; it exists so that spellings such as sub/../r.rec can be opened, since the
    // system looks up sub before it steps back.
    fs::create_directories(dir / "sub");
    // A hard link has no target to follow: hard.rec and r.rec are two names of one file, so
    // comparing resolved paths would not match them.
    fs::create_hard_link(dir / "r.rec", dir / "hard.rec");
    fs::create_symlink(dir / "disk.img", dir / "to_disk");
    // The target is read from the folder that holds the link, so it means D/disk/new.wav under the
    // test folder. Writing to dangling would create that file inside the data folder.
    fs::create_symlink("D/disk/new.wav", dir / "dangling");                // relative, to nothing yet
    // This link leads out of the data folder, so dumps/u98 is refused in a data run although it
    // lies outside D, while dumps/a.wav beside it is accepted.
    fs::create_symlink(dir / "dumps" / "u98", data / "roms" / "u98.bin");  // the player's own dump
    fs::create_symlink(data / "roms", dir / "roms_link");

    // Joins without normalising, so sub/../ stays in the path; the refusals are expected to quote
    // the file as the option spelt it.
    const auto p = [&](const char* name) { return (dir / name).string(); };
    // The second value is the wording that ends the refusal after "es". Only the loaded state
    // carries a third value, and it is the one input that --save-at may name; --wav onto it is
    // still refused.
    const std::vector<RunInput> game_ini_run = {
        {p("game.ini"), "el archivo de configuración"},
        {p("st.state"), "el savestate que se carga", true},
        {p("r.rec"), "la repetición que se reproduce"},
        {p("s.txt"), "el guion de entradas"},
        {p("rom.bin"), "la ROM de programa"},
        {p("disk.img"), "la imagen del disco"},
        {p("saves/zv1_disk.ovl"), "el archivo de escrituras del disco"},  // not made yet
        {p("sound/u10.bin"), "una ROM de sonido"},
    };
    // Takes the first four entries by position: configuration, state, replay and script. Inserting
    // or moving an entry above the program ROM changes what the data run reads.
    const std::vector<RunInput> data_run(game_ini_run.begin(), game_ini_run.begin() + 4);

    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> outputs;  // option, file
        // True pairs the short input list with folder D; false pairs the full list with no data
        // folder. Within D, the saves case is accepted, while a new name under roms/programs is
        // refused before it exists.
        bool data;
        std::string refusal;  // "" when the run may go on
    } cases[] = {
        {"the disk image",
         {{"--wav", p("disk.img")}},
         false,
         "--wav: no se escribe en " + p("disk.img") + ": es la imagen del disco"},
        {"the replay by another spelling",
         {{"--record", p("sub/../r.rec")}},
         false,
         "--record: no se escribe en " + p("sub/../r.rec") + ": es la repetición que se reproduce"},
        {"the replay by a hard link",
         {{"--record", p("hard.rec")}},
         false,
         "--record: no se escribe en " + p("hard.rec") + ": es la repetición que se reproduce"},
        {"a link to the disk image",
         {{"--wav", p("to_disk")}},
         false,
         "--wav: no se escribe en " + p("to_disk") + ": es la imagen del disco"},
        {"the overlay that is not made yet",
         {{"--wav", p("sub/../saves/./zv1_disk.ovl")}},
         false,
         "--wav: no se escribe en " + p("sub/../saves/./zv1_disk.ovl") +
             ": es el archivo de escrituras del disco"},
        {"the script",
         {{"--screenshot", p("s.txt")}},
         false,
         "--screenshot: no se escribe en " + p("s.txt") + ": es el guion de entradas"},
        {"a sound ROM",
         {{"--save-at", p("sound/u10.bin")}},
         false,
         "--save-at: no se escribe en " + p("sound/u10.bin") + ": es una ROM de sonido"},
        {"game.ini",
         {{"--wav", p("game.ini")}},
         false,
         "--wav: no se escribe en " + p("game.ini") + ": es el archivo de configuración"},
        {"the state loaded, as a WAV",
         {{"--wav", p("st.state")}},
         false,
         "--wav: no se escribe en " + p("st.state") + ": es el savestate que se carga"},
        {"the state loaded, saved again", {{"--save-at", p("st.state")}}, false, ""},
        {"two outputs on one file",
         {{"--record", p("out")}, {"--wav", p("sub/../out")}},
         false,
         "--wav: no se escribe en " + p("sub/../out") + ": es también la salida de --record"},
        {"new files",
         {{"--record", p("a.rec")}, {"--wav", p("a.wav")}, {"--save-at", p("a.state")}},
         false,
         ""},
        {"the data folder's disk",
         {{"--wav", p("D/disk/zv.raw")}},
         true,
         "--wav: no se escribe en " + p("D/disk/zv.raw") + ": es de la carpeta de datos " + p("D")},
        {"its library",
         {{"--save-at", p("D/library.json")}},
         true,
         "--save-at: no se escribe en " + p("D/library.json") + ": es de la carpeta de datos " + p("D")},
        {"its lock",
         {{"--record", p("D/zv1.lock")}},
         true,
         "--record: no se escribe en " + p("D/zv1.lock") + ": es de la carpeta de datos " + p("D")},
        {"its overlay",
         {{"--wav", p("D/disk/zv.ovl")}},
         true,
         "--wav: no se escribe en " + p("D/disk/zv.ovl") + ": es de la carpeta de datos " + p("D")},
        {"a new file among its ROMs",
         {{"--screenshot", p("D/roms/programs/new.bmp")}},
         true,
         "--screenshot: no se escribe en " + p("D/roms/programs/new.bmp") + ": es de la carpeta de datos " +
             p("D")},
        {"its ROMs through a linked folder",
         {{"--wav", p("roms_link/u10.bin")}},
         true,
         "--wav: no se escribe en " + p("roms_link/u10.bin") + ": es de la carpeta de datos " + p("D")},
        {"a link that leads into it",
         {{"--wav", p("dangling")}},
         true,
         "--wav: no se escribe en " + p("dangling") + ": es de la carpeta de datos " + p("D")},
        {"the dump its program ROM leads to",
         {{"--record", p("dumps/u98")}},
         true,
         "--record: no se escribe en " + p("dumps/u98") + ": es de la carpeta de datos " + p("D")},
        {"its saves and elsewhere",
         {{"--save-at", p("D/saves/k.state")}, {"--wav", p("dumps/a.wav")}},
         true,
         ""},
        {"the data run's replay",
         {{"--wav", p("r.rec")}},
         true,
         "--wav: no se escribe en " + p("r.rec") + ": es la repetición que se reproduce"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        // The options end up in separate fields, so their order in the table is lost. That --wav
        // is refused for sharing a file with --record, and not the reverse, comes from
        // output_refusal. An option other than these four sets nothing here, so a case using one
        // needs its own branch.
        for (const auto& [option, file] : c.outputs) {
            if (option == "--record") o.record = file;
            if (option == "--wav") o.wav = file;
            if (option == "--screenshot") {
                // Without a frame the screenshot name would be ignored, as the check after the
                // loop shows, and the refusal cases would get an empty answer.
                o.screenshot_frame = 5;
                o.screenshot = file;
            }
            if (option == "--save-at") {
                o.save_at_frame = 5;
                o.save_at = file;
            }
        }
        // Compares the full message, so the option, the path as spelt and the reason must all
        // match; an empty string means the run may go on.
        EXPECT_EQ(output_refusal(o, c.data ? data_run : game_ini_run, c.data ? data.string() : ""),
                  c.refusal);
    }
    // The default screenshot name counts only when a frame is asked for.
    Options o;
    // The disk image is an input of this run and is refused as a --wav file, so the empty answer
    // here comes from the frame left unset.
    o.screenshot = p("disk.img");
    EXPECT_EQ(output_refusal(o, game_ini_run, ""), "");
}

}  // namespace
