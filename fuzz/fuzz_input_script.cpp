// Input scripts (--input-script): the reader on a file gives exactly the
// lines of a plain reading of the text (whole lines, '#' comments to their
// end), and the masks of a few frames combine as the host applies them.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/input_script.h"
#include "fuzz/fuzz_util.h"

namespace {

// The script's lines read from the text in memory, one line at a time.
std::vector<InputScriptLine> reference(const std::string& text) {
    std::vector<InputScriptLine> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty() || line[0] == '#') continue;
        unsigned long long from = 0, to = 0;
        unsigned p1 = 0, p2 = 0;
        if (std::sscanf(line.c_str(), "%llu %llu %x %x", &from, &to, &p1, &p2) == 4)
            out.push_back({from, to, p1, p2});
    }
    return out;
}

bool same(const InputScriptLine& a, const InputScriptLine& b) {
    return a.from == b.from && a.to == b.to && a.p1 == b.p1 && a.p2 == b.p2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = (fuzz::scratch() / "script.txt").string();
    fuzz::write_file(path, data, size);
    std::vector<InputScriptLine> lines;
    FUZZ_CHECK(load_input_script(path, &lines));
    const std::vector<InputScriptLine> want =
        reference(std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(lines.size() == want.size());
    for (size_t i = 0; i < lines.size(); ++i) FUZZ_CHECK(same(lines[i], want[i]));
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
