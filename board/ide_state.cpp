// ATA device reset and its fixed-layout state record.
#include <bit>

#include "board/disk.h"
#include "board/ide.h"

// The record is stored as the host's bytes; the file format is little-endian.
static_assert(std::endian::native == std::endian::little);

void Ide::reset() {
    features = 0;
    error = 1;
    count = 1;
    sector = 1;
    cyl_lo = 0;
    cyl_hi = 0;
    drive_head = 0xA0;
    status = kReady;
    devctl = 0;
    intrq = 0;
    writing = 0;
    cmd = 0;
    heads = disk ? static_cast<uint16_t>(disk->geometry.heads) : 0;
    spt = disk ? static_cast<uint16_t>(disk->geometry.sectors) : 0;
    remaining = 0;
    block = 1;
    multiple = 16;
    delay = -1;
    pos = 0;
    len = 0;
}

void Ide::save(State& out) const {
    out = *this;
}

bool Ide::validate(const State& in, std::string* err) {
    const char* why = nullptr;
    uint32_t m = in.multiple;
    if (m != 1 && m != 2 && m != 4 && m != 8 && m != 16) {
        why = "cuenta múltiple inválida";
    } else if (in.block < 1 || in.block > 16) {
        why = "bloque inválido";
    } else if (in.len > kBufferWords || in.len % 256 != 0) {
        why = "longitud de búfer inválida";
    } else if (in.pos > kBufferWords) {
        // Not bounded by len: a read that fails leaves len 0 with pos where
        // the previous transfer ended, and the data port checks pos < len.
        why = "posición de búfer fuera de rango";
    } else if (in.remaining > 256) {
        why = "sectores pendientes fuera de rango";
    }
    if (!why) return true;
    if (err) *err = std::string("[ide] estado inválido: ") + why;
    return false;
}

bool Ide::load(const State& in, std::string* err) {
    if (!validate(in, err)) return false;
    static_cast<State&>(*this) = in;
    intrq = in.intrq != 0;
    writing = in.writing != 0;
    reserved = 0;
    return true;
}
