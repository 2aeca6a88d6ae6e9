// The board's memory map outside RAM, inline: boot ROM, I/O block and
// unmapped space. The CPU's bus entry points and the interpreter's slow
// path come here; the register side effects live in bus.cpp.
#pragma once

#include <cstring>

#include "board/bus_log.h"
#include "board/machine.h"

inline constexpr uint32_t kIoBase = 0x10000000;
inline constexpr uint32_t kIoAta = 0x10000100;     // task file, register r at + 8r
inline constexpr uint32_t kIoAtaCtl = 0x10000170;  // alternate status / device control

inline uint32_t Machine::bus_read(uint32_t address, int size) {
    if ((address & 0xFFF80000u) == kBootRomBase && !rom.empty()) {
        uint32_t w;
        std::memcpy(&w, rom.data() + (address & 0x7FFFC), 4);
        return bus_lane(w, address, size);
    }
    if ((address & 0xFFFFFE00u) != kIoBase) {
        bus_warn(BusWarn::UnmappedRead, address);
        return 0xFFFFFFFF;
    }
    return bus_lane(io_read32(address), address, size);
}

inline void Machine::bus_write(uint32_t address, uint32_t value, int size) {
    if (size == 1) value &= 0xFF;
    if (size == 2) value &= 0xFFFF;
    if ((address & 0xFFFFFE00u) == kIoBase) {
        uint32_t shift = size == 4 ? 0 : 8 * (address & 3);
        io_write32(address & 0x100001FC, value << shift);
        return;
    }
    if ((address & 0xFFF80000u) == kBootRomBase) return;  // ROM writes are dropped
    bus_warn(BusWarn::UnmappedWrite, address, value);
}
