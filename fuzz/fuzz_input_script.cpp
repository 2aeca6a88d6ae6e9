// Input scripts (--input-script): the reader on a file, then the masks of
// a few frames, as the host applies them.
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/input_script.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = (fuzz::scratch() / "script.txt").string();
    fuzz::write_file(path, data, size);
    std::vector<InputScriptLine> lines;
    FUZZ_CHECK(load_input_script(path, &lines));
    // A line needs at least seven bytes ("0 0 0 0"), so the file bounds the list.
    FUZZ_CHECK(lines.size() <= size / 7 + 1);
    for (uint64_t frame : {uint64_t{0}, uint64_t{1}, uint64_t{60}, ~uint64_t{0}}) {
        uint32_t p1 = 0xFFFFFFFF, p2 = 0xFFFFFFFF;
        apply_input_script(lines, frame, p1, p2);
    }
    for (const InputScriptLine& l : lines) {
        if (l.from > l.to) continue;
        uint32_t p1 = 0xFFFFFFFF, p2 = 0xFFFFFFFF;
        apply_input_script(lines, l.from, p1, p2);
        FUZZ_CHECK((p1 & l.p1) == p1 && (p2 & l.p2) == p2);
    }
    return 0;
}
