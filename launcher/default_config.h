// The data folder's configuration file: created from the built-in default
// text when it is missing, and the launcher's choice of its first screen.
#pragma once

#include <filesystem>
#include <string>

#include "launcher/default_config_text.h"

// True when data_dir/config/game.ini exists afterwards. A missing file is
// written from kGameExampleIni (through write_atomic); an existing one is
// never changed.
bool ensure_config(const std::filesystem::path& data_dir, std::string* error_out);

// True when the data folder's library records a complete installation, so
// the launcher may open on its main screen instead of the wizard.
bool decide_start(const std::filesystem::path& data_dir);
