// "[bus]" warnings: one counter per kind for the whole program run; each
// kind prints its first 16 lines and then falls silent.
#pragma once

#include <cstdint>

#include "board/log_limit.h"

enum class BusWarn : int { UnmappedRead = 0, UnmappedWrite = 1, UnmappedIoWrite = 2 };

inline constexpr int kBusWarnLimit = LogLimit::kLines;

// Prints the kind's line unless its 16 lines have been printed already.
// UnmappedRead takes the address only.
void bus_warn(BusWarn kind, uint32_t address, uint32_t value = 0);
// Lines the kind may still print (for tests).
int bus_warnings_left(BusWarn kind);
