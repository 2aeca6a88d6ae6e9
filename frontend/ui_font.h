// The user-interface font, Roboto Medium (Apache-2.0), held in the program
// as read-only data; the bytes are generated at build time from the font
// file (see ui.cmake).
#pragma once

#include <cstddef>

extern const unsigned char kUiFont[];
extern const size_t kUiFontSize;
