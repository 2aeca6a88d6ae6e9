// ATA device reset and its fixed-layout state record.
#include <bit>
#include <cstring>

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
    intrq = false;
    writing = false;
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
    out.features = features;
    out.error = error;
    out.count = count;
    out.sector = sector;
    out.cyl_lo = cyl_lo;
    out.cyl_hi = cyl_hi;
    out.drive_head = drive_head;
    out.status = status;
    out.devctl = devctl;
    out.intrq = intrq ? 1 : 0;
    out.cmd = cmd;
    out.writing = writing ? 1 : 0;
    out.heads = heads;
    out.spt = spt;
    out.reserved = 0;
    out.remaining = remaining;
    out.block = block;
    out.multiple = multiple;
    out.delay = delay;
    out.pos = pos;
    out.len = len;
    std::memcpy(out.buffer, buffer, sizeof buffer);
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
    features = in.features;
    error = in.error;
    count = in.count;
    sector = in.sector;
    cyl_lo = in.cyl_lo;
    cyl_hi = in.cyl_hi;
    drive_head = in.drive_head;
    status = in.status;
    devctl = in.devctl;
    intrq = in.intrq != 0;
    cmd = in.cmd;
    writing = in.writing != 0;
    heads = in.heads;
    spt = in.spt;
    remaining = in.remaining;
    block = in.block;
    multiple = in.multiple;
    delay = in.delay;
    pos = in.pos;
    len = in.len;
    std::memcpy(buffer, in.buffer, sizeof buffer);
    return true;
}
