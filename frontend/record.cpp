/*
 * Writes and reads input recordings as fixed-size records behind a magic, and checks a file before
 * it is replayed. Both openers hand the caller a stream placed just after the magic, where the
 * first record starts. The record functions work from the stream's current position, so writing
 * and reading advance record by record, and seeking only moves that position. Numbers pass through
 * a byte-wise pair of helpers, which keeps the file layout independent of the machine's byte
 * order.
 */
#include "frontend/record.h"

#include <cerrno>
#include <cstring>

#include "gamedata/input_file.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/set_err.h"

namespace {

// Lowest byte first: 0x1234 in 2 bytes is stored as 34 12.
void put(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint64_t get(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    // Widened before the shift, since bytes 4 to 7 move by 32 bits or more, too far for an int.
    for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

}  // namespace

FILE* create_recording(const std::string& path) {
    FILE* f = fopen_output(path_from_utf8(path));
    if (f) std::fwrite(kInputMagic, 1, sizeof kInputMagic, f);
    return f;
}

FILE* open_replay(const std::string& path) {
    FILE* f = fopen_u(path_from_utf8(path), "rb");
    if (!f) return nullptr;
    char magic[sizeof kInputMagic];
    if (std::fread(magic, 1, sizeof magic, f) != sizeof magic ||
        std::memcmp(magic, kInputMagic, sizeof magic) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

bool write_input_record(FILE* f, const InputRecord& r) {
    uint8_t b[kInputRecordBytes];
    put(b, r.frame, 8);
    put(b + 8, r.p1, 4);
    put(b + 12, r.p2, 4);
    put(b + 16, r.test, 4);
    // Written as 0 whatever r.reserved holds, while reading returns the bytes found in the file.
    put(b + 20, 0, 4);
    return std::fwrite(b, 1, sizeof b, f) == sizeof b && !std::ferror(f);
}

bool read_input_record(FILE* f, InputRecord* r) {
    uint8_t b[kInputRecordBytes];
    // A short read returns before `r` is touched, so the caller's record keeps its old values.
    if (std::fread(b, 1, sizeof b, f) != sizeof b) return false;
    r->frame = get(b, 8);
    r->p1 = uint32_t(get(b + 8, 4));
    r->p2 = uint32_t(get(b + 12, 4));
    r->test = uint32_t(get(b + 16, 4));
    r->reserved = uint32_t(get(b + 20, 4));
    return true;
}

bool seek_input_record(FILE* f, uint64_t frame) {
    const long was = std::ftell(f);
    if (was < 0) return false;
    // From the position to the end, then from the first record up to it.
    for (long from : {was, long(sizeof kInputMagic)}) {
        // Besides moving, fseek clears the end-of-file mark that the first pass leaves. With `was`
        // at 56, that pass reads from 56 to the end, the second the records at 8 and 32.
        if (std::fseek(f, from, SEEK_SET) != 0) break;
        InputRecord r;
        for (long at = from; (from == was || at < was) && read_input_record(f, &r);
             at += long(kInputRecordBytes)) {
            // The read has already passed the record, so go back to its start.
            if (r.frame == frame) return std::fseek(f, at, SEEK_SET) == 0;
        }
    }
    std::fseek(f, was, SEEK_SET);
    return false;
}

bool replay_file_ok(const std::string& path, std::string* err) {
    if (std::string why = input_refusal(path); !why.empty()) {
        set_err(err, "no se pudo reproducir la grabación: " + why);
        return false;
    }
    FILE* f = fopen_u(path_from_utf8(path), "rb");
    if (!f) {
        set_err(err, "no se pudo abrir la grabación " + path + ": " + system_text(errno));
        return false;
    }
    char magic[sizeof kInputMagic];
    const size_t got = std::fread(magic, 1, sizeof magic, f);
    // Saved before fclose, which may change errno. A file that is merely too short gives 0 here
    // and is refused by the magic check below.
    const int why = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (why != 0) {
        set_err(err, "no se pudo leer la grabación " + path + ": " + system_text(why));
        return false;
    }
    if (got != sizeof magic || std::memcmp(magic, kInputMagic, sizeof magic) != 0) {
        set_err(err, path + " no es una grabación de entradas válida");
        return false;
    }
    return true;
}
