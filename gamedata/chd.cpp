/*
 * Reads CHD disc images at three depths, with failure texts written for the user. The probes parse
 * just the header and fill a ChdInfo, chd_check goes on to the hunk map, and chd_extract also
 * reads the hunks into memory and compares a SHA-1. The last two share open_mapped, whose size
 * check the extraction loop relies on for its arithmetic. Each entry point that takes a path opens
 * and closes its own stream.
 */
#include "gamedata/chd.h"

#include <cstdio>
#include <cstring>

#include "gamedata/chd_file.h"
#include "gamedata/checksum.h"
#include "gamedata/paths.h"
#include "gamedata/set_err.h"
#include "gamedata/stop_request.h"

std::string fname(const std::filesystem::path& path) {
    return path_to_utf8(path.filename());
}

namespace {

void fill_info(const ChdHeader& h, ChdInfo& info) {
    info.version = h.version;
    info.logical_bytes = h.logical_bytes;
    info.hunk_bytes = h.hunk_bytes;
    info.sha1 = to_hex(h.raw_sha1);
}

// Opens the CHD of an open file down to its hunk map, as chd_extract needs
// it. On failure *why is the reason in words and *damaged tells a header
// whose sizes do not fit, or a hunk the map puts where no hunk can be
// (named in *why), apart from a file the reader refused.
bool open_mapped(FILE* f, ChdFile& chd, std::string* why, bool* damaged) {
    *damaged = false;
    ChdError e = chd.open(f, kChdMaxLogicalBytes);
    if (e == ChdError::none) {
        const ChdHeader& h = chd.header();
        const uint64_t hb = h.hunk_bytes, count = h.hunk_count, logical = h.logical_bytes;
        // The hunk count must be the logical size divided by the hunk size, rounded up. With
        // 4096-byte hunks and 10000 bytes it must be 3: 3 * 4096 = 12288 covers the data, while 2
        // * 4096 = 8192 does not. A zero count is caught before count - 1 could wrap, and a
        // logical size of 0 always fails the last test.
        if (hb == 0 || count == 0 || count * hb < logical || (count - 1) * hb >= logical) {
            *damaged = true;
            *why = "CHD inconsistente: bloques y tamaño no cuadran";
            return false;
        }
        e = chd.load_map();
    }
    if (e == ChdError::none) return true;
    *why = chd_error_text(e);
    // Set when the failure can be pinned on one hunk; the number then goes in front of the
    // reader's text.
    if (chd.bad_hunk() != ChdFile::kNoHunk) {
        *damaged = true;
        *why = "bloque " + std::to_string(chd.bad_hunk()) + ": " + *why;
    }
    return false;
}

// chd_extract's text for a CHD that does not open.
std::string open_failure(const std::filesystem::path& path, const std::string& why, bool damaged) {
    return fname(path) + (damaged ? " está dañado (" : " no se pudo abrir como CHD (") + why + ")";
}

}  // namespace

// Reads no hunk data and compares no SHA-1, so a true result covers the header and map, not the
// contents.
bool chd_check(const std::filesystem::path& path, std::string* err) {
    FILE* f = fopen_u(path, "rb");
    if (!f) {
        set_err(err, "no se pudo abrir " + fname(path));
        return false;
    }
    ChdFile chd;
    std::string why;
    bool damaged;
    const bool ok = open_mapped(f, chd, &why, &damaged);
    std::fclose(f);
    if (!ok) set_err(err, "está dañado (" + why + ")");
    return ok;
}

bool chd_probe(const std::filesystem::path& path, ChdInfo& info, std::string* err) {
    FILE* f = fopen_u(path, "rb");
    if (!f) {
        set_err(err, "no se pudo abrir " + fname(path));
        return false;
    }
    uint8_t head[kChdMaxHeader];
    size_t n = std::fread(head, 1, sizeof head, f);
    uint64_t size = 0;
    if (fseeko(f, 0, SEEK_END) == 0) {
        off_t end = ftello(f);
        // A failed seek or tell leaves the size at 0, and the parser decides on that.
        size = end < 0 ? 0 : uint64_t(end);
    }
    std::fclose(f);
    ChdHeader h;
    ChdError e = chd_parse_header(head, n, size, h);
    if (e != ChdError::none) {
        set_err(err, fname(path) + " no es un CHD válido (" + chd_error_text(e) + ")");
        return false;
    }
    fill_info(h, info);
    return true;
}

// The bytes may be just the start of an image, so the full size comes from the caller. There is no
// path here, and the error text names no file.
bool chd_probe_memory(const uint8_t* bytes, size_t count, uint64_t declared_size, ChdInfo& info,
                      std::string* err) {
    ChdHeader h;
    ChdError e = chd_parse_header(bytes, count, declared_size, h);
    if (e != ChdError::none) {
        set_err(err, std::string("no es un CHD válido (") + chd_error_text(e) + ")");
        return false;
    }
    fill_info(h, info);
    return true;
}

bool chd_extract(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* err,
                 const std::function<void(double)>& progress) {
    FILE* f = fopen_u(path, "rb");
    if (!f) {
        set_err(err, "no se pudo abrir " + fname(path));
        return false;
    }
    // Declared before chd, so it is destroyed after it: the stream stays open for every read_hunk
    // and is closed on each return below.
    struct Closer {
        FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};

    ChdFile chd;
    std::string why;
    bool damaged;
    if (!open_mapped(f, chd, &why, &damaged)) {
        set_err(err, open_failure(path, why, damaged));
        return false;
    }
    const ChdHeader& h = chd.header();
    const uint64_t hb = h.hunk_bytes, count = h.hunk_count, logical = h.logical_bytes;
    ChdError e = ChdError::none;
    const std::string expected = to_hex(h.raw_sha1);

    // Failures before this line leave the caller's vector as it was; later ones empty it and
    // release its memory.
    out.assign(size_t(logical), 0);
    std::vector<uint8_t> buf(size_t(hb), 0);
    Sha1 sha;
    for (uint64_t i = 0; i < count; ++i) {
        if (stop_requested()) {
            set_err(err, fname(path) + ": " + kStoppedText);
            out.clear();
            out.shrink_to_fit();
            return false;
        }
        uint64_t at = i * hb;
        // The last hunk may be short: with 4096-byte hunks and 10000 bytes, hunk 2 starts at 8192
        // and n is 1808. The subtraction cannot wrap, because open_mapped made sure the last hunk
        // starts inside the data.
        uint64_t n = logical - at < hb ? logical - at : hb;
        uint8_t* dst = out.data() + at;
        uint64_t src = chd.source_of(i);
        if (src != i) {
            // A repeat of an earlier whole hunk, already in place and checked.
            std::memcpy(dst, out.data() + src * hb, size_t(n));
        } else {
            // A short last hunk is read into buf, which has room for all hb bytes; out ends after
            // n of them.
            bool whole = n == hb;
            e = chd.read_hunk(i, whole ? dst : buf.data());
            if (e != ChdError::none) {
                set_err(err, fname(path) + " está dañado (bloque " + std::to_string(i) + ": " +
                                 chd_error_text(e) + ")");
                out.clear();
                out.shrink_to_fit();
                return false;
            }
            if (!whole) std::memcpy(dst, buf.data(), size_t(n));
        }
        // Hunks are hashed in output order and without the last one's padding, since the header's
        // SHA-1 is compared with that of the logical data.
        sha.update(dst, size_t(n));
        if (progress && i % 256 == 0) progress(double(i) / double(count));
    }
    // A header whose data SHA-1 is all zeros recorded none (uncompressed
    // images from some writers): there is nothing to prove the data against.
    const bool recorded = expected != std::string(40, '0');
    if (recorded && to_hex(sha.final()) != expected) {
        set_err(err, fname(path) + " está dañado (SHA1 no coincide)");
        out.clear();
        out.shrink_to_fit();
        return false;
    }
    if (progress) progress(1.0);
    return true;
}
