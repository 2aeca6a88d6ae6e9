// What became of the files offered to a scan: one line for every problem
// and for every file or zip entry that is not used, each with its reason,
// so that nothing offered is passed over without a word.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "gamedata/scan.h"

struct OfferReport {
    // The scan's issues in their order, then the 512 KiB files that are no
    // known ROM, then the offered files that gave nothing.
    std::vector<ScanIssue> lines;
    // How many of the lines name a file or an entry that is not used.
    int not_used = 0;
};

// `offered` are the paths the scan was given, `r` its result. Files found
// by walking an offered folder are reported only when the scan itself had
// something to say about them (a folder holds many files of no concern).
OfferReport offer_report(const std::vector<std::filesystem::path>& offered, const ScanResult& r);

// " · N files not used" for a count above 0, else "".
std::string not_used_note(int count);
