// Input scripts (--input-script): text lines "first last p1mask p2mask",
// frames in decimal (last inclusive), masks in hexadecimal, active low: a
// 0 bit holds that button pressed over the frames. Lines of any length;
// one starting with '#' is a comment to its end; a line without all four
// numbers is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct InputScriptLine {
    uint64_t from = 0, to = 0;
    uint32_t p1 = 0xFFFFFFFF, p2 = 0xFFFFFFFF;
};

// Largest script read (some 500,000 lines).
inline constexpr size_t kMaxInputScriptBytes = size_t{16} << 20;

// Reads the script at `path` (UTF-8); false, with the reason in *err when
// given, when it cannot be opened (it must be a regular file) or is larger
// than kMaxInputScriptBytes.
bool load_input_script(const std::string& path, std::vector<InputScriptLine>* lines,
                       std::string* err = nullptr);
// ANDs the masks of every line covering `frame` into the two words.
void apply_input_script(const std::vector<InputScriptLine>& lines, uint64_t frame, uint32_t& p1,
                        uint32_t& p2);
