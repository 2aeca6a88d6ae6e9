// library.json: load_library on any text in a data folder. A refusal
// leaves the caller's record as it was; an accepted file, written back by
// save_library, reads back as the same record.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_util.h"
#include "gamedata/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::fs::path dir = fuzz::scratch() / "data";
    fuzz::fs::create_directories(dir);
    fuzz::write_file(dir / "library.json", data, size);

    Library lib;
    lib.dir = "untouched";
    lib.program = {"L9.9", true, "0badf00d"};
    lib.sound_crc["u10"] = "12345678";
    lib.content_version = 77;
    const std::string before = library_text(lib);
    std::string err;
    if (!load_library(dir, &lib, &err)) {
        FUZZ_CHECK(!err.empty());
        FUZZ_CHECK(library_text(lib) == before && lib.dir == "untouched");
        return 0;
    }
    FUZZ_CHECK(lib.dir == dir);
    const std::string text = library_text(lib);
    lib.dir = fuzz::scratch() / "again";
    fuzz::fs::create_directories(lib.dir);
    FUZZ_CHECK(save_library(lib, &err));
    Library back;
    FUZZ_CHECK(load_library(lib.dir, &back, &err));
    FUZZ_CHECK(library_text(back) == text);
    return 0;
}
