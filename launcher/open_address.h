// Opening a web address or a folder with the desktop's own program.
#pragma once

#include <string>

// Hands `address` to the desktop's opener and leaves it running; false when
// the opener cannot be started (none installed). The caller tells the user.
bool open_address(const std::string& address);
