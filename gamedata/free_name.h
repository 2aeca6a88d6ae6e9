// Names for files that are kept out of the way rather than replaced: a
// damaged overlay or library file, an overlay set aside for another disk.
#pragma once

#include <filesystem>
#include <string>

// `path` + `ending` when nothing has that name, else `path` + ".1" +
// `ending`, ".2" and so on; empty when ten thousand names are taken.
std::filesystem::path free_name(const std::filesystem::path& path, const std::string& ending);
