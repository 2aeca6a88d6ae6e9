// The board's side of the interpreter's seams that are not bus accesses or
// scanline events (those are in bus.cpp and machine_events.cpp): the boot
// ROM and code-line pointers.
#include "board/cpu_seams.h"

const uint8_t* g_boot_rom = nullptr;
uint8_t* g_codeline1 = nullptr;
uint8_t* g_codeline2 = nullptr;
