// Entry of the launcher window; returns the process exit code.
#pragma once

#include <string>

int run_launcher(const std::string& data_folder);
