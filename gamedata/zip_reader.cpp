#include "gamedata/zip_reader.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "gamedata/checksum.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/set_err.h"
#include "gamedata/stop_request.h"

namespace {

// Nothing extracted into memory is larger than the game's disk image.
constexpr uint64_t kMaxMemoryEntry = 131076608;

// Deflate cannot expand data by more than about 1032 to 1.
constexpr uint64_t kMaxDeflateRatio = 1032;

constexpr size_t kMemoryPiece = size_t{8} << 20;

std::string zip_code_text(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string s = zip_error_strerror(&e);
    zip_error_fini(&e);
    return s;
}

// The system's error behind a libzip error (a failed open, read or seek),
// 0 when the fault is the archive's own.
int system_error_of(zip_error_t* e) {
    return zip_error_system_type(e) == ZIP_ET_SYS ? zip_error_code_system(e) : 0;
}

bool encryption_error(int code) {
    return code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP;
}

constexpr char kEncrypted[] = "cifrado con contraseña, no se puede leer";

// Reads an open entry to its end and checks libzip's verdict at the close
// and the CRC of what came out against the directory. With `file` null the
// data lands in `buf` one after the other (`cap` bytes at most); otherwise
// `buf` is a chunk that is written to `file` each time it fills.
// Returns an empty text on success, else the reason.
std::string read_whole(zip_file_t* zf, const zip_stat_t& st, uint8_t* buf, size_t cap, FILE* file) {
    uint64_t got = 0;
    uint32_t crc = 0;
    std::string reason;
    for (;;) {
        uint8_t* dst = file ? buf : buf + got;
        // In pieces, so that a stop request is heard within one of them.
        size_t room = file ? cap : std::min(size_t(cap - got), kMemoryPiece);
        if (room == 0) {
            reason = zip_code_text(ZIP_ER_INCONS);
            break;
        }
        zip_int64_t n = zip_fread(zf, dst, room);
        if (n < 0) {
            reason = zip_error_strerror(zip_file_get_error(zf));
            break;
        }
        if (n == 0) break;
        if (stop_requested()) {
            reason = kStoppedText;
            break;
        }
        got += uint64_t(n);
        if (got > st.size) {
            reason = zip_code_text(ZIP_ER_INCONS);
            break;
        }
        crc = crc32(dst, size_t(n), crc);
        if (file && std::fwrite(dst, 1, size_t(n), file) != size_t(n)) {
            reason = zip_code_text(ZIP_ER_WRITE);
            break;
        }
    }
    int close_code = zip_fclose(zf);
    if (!reason.empty()) return reason;
    if (close_code != 0) return zip_code_text(close_code);
    if (got != st.size) return zip_code_text(ZIP_ER_INCONS);
    if ((st.valid & ZIP_STAT_CRC) && crc != st.crc) return zip_code_text(ZIP_ER_CRC);
    return {};
}

}  // namespace

ZipReader::~ZipReader() {
    close();
}

void ZipReader::close() {
    if (archive_) zip_discard(archive_);
    archive_ = nullptr;
}

bool ZipReader::open(const std::filesystem::path& path, std::string* err) {
    close();
    entries.clear();
    name = path_to_utf8(path.filename());
    FILE* f = fopen_u(path, "rb");
    if (!f) {
        set_err(err, "no se pudo abrir " + name + ": " + system_text(errno));
        return false;
    }
    // The archive reads through this stream and closes it when discarded.
    zip_error_t why;
    zip_error_init(&why);
    zip_source_t* source = zip_source_filep_create(f, 0, -1, &why);
    zip_t* za = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &why) : nullptr;
    if (!za) {
        if (source)
            zip_source_free(source);
        else
            std::fclose(f);
        // A read the system refused (too many open files, an I/O error) is
        // not a damaged archive.
        const int sys = system_error_of(&why);
        if (sys != 0)
            set_err(err, "no se pudo leer " + name + ": " + system_text(sys));
        else
            set_err(err, name + " no es un zip válido o está incompleto (" + zip_error_strerror(&why) + ")");
        zip_error_fini(&why);
        return false;
    }
    zip_error_fini(&why);
    zip_int64_t count = zip_get_num_entries(za, 0);
    std::vector<ZipEntry> list;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, zip_uint64_t(i), ZIP_FL_ENC_RAW, &st) != 0) {
            std::string reason = zip_error_strerror(zip_get_error(za));
            zip_discard(za);
            set_err(err, name + " no es un zip válido o está incompleto (" + reason + ")");
            return false;
        }
        ZipEntry e;
        if (st.valid & ZIP_STAT_NAME) e.name = st.name;
        if (st.valid & ZIP_STAT_SIZE) e.size = st.size;
        if (st.valid & ZIP_STAT_CRC) e.crc = st.crc;
        list.push_back(std::move(e));
    }
    archive_ = za;
    entries = std::move(list);
    return true;
}

bool ZipReader::entry_ok(size_t index, std::string* err) const {
    if (!archive_ || index >= entries.size()) {
        set_err(err, "entrada inexistente");
        return false;
    }
    return true;
}

std::string ZipReader::entry_label(size_t index) const {
    return name + " \u203a " + entries[index].name;
}

bool ZipReader::encrypted(size_t index, std::string* err) const {
    zip_stat_t st;
    if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) != 0) return false;
    if (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE) return false;
    set_err(err, entry_label(index) + ": " + kEncrypted);
    return true;
}

std::string ZipReader::open_failure(size_t index, const char* what) const {
    zip_error_t* e = zip_get_error(archive_);
    if (encryption_error(zip_error_code_zip(e))) return entry_label(index) + ": " + kEncrypted;
    return entry_label(index) + ": " + what + " (" + zip_error_strerror(e) + ")";
}

bool ZipReader::extract(size_t index, std::vector<uint8_t>& out, std::string* err, uint64_t expected_size) {
    if (!entry_ok(index, err) || encrypted(index, err)) return false;
    zip_stat_t st;
    if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) != 0) {
        set_err(err, entry_label(index) + ": dañado (" + zip_error_strerror(zip_get_error(archive_)) + ")");
        return false;
    }
    // The size comes from the file: refuse what no entry of ours can be
    // before sizing a buffer by it.
    bool size_ok = (st.valid & ZIP_STAT_SIZE) && st.size <= kMaxMemoryEntry &&
                   (expected_size == 0 || st.size == expected_size);
    if (size_ok && (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_COMP_METHOD)) {
        if (st.comp_method == ZIP_CM_STORE)
            size_ok = st.comp_size == st.size;
        else if (st.comp_method == ZIP_CM_DEFLATE)
            size_ok = st.size <= st.comp_size * kMaxDeflateRatio + 64;
    }
    if (!size_ok) {
        set_err(err, entry_label(index) + ": dañado (tamaño no válido)");
        return false;
    }
    zip_file_t* zf = zip_fopen_index(archive_, index, 0);
    if (!zf) {
        set_err(err, open_failure(index, "dañado"));
        return false;
    }
    // One spare byte shows an entry that holds more than its directory says.
    out.assign(size_t(st.size) + 1, 0);
    std::string why = read_whole(zf, st, out.data(), out.size(), nullptr);
    out.resize(size_t(st.size));
    if (why == kStoppedText) {
        set_err(err, entry_label(index) + ": " + why);
        return false;
    }
    if (!why.empty()) {
        set_err(err, entry_label(index) + ": dañado (" + why + ")");
        return false;
    }
    return true;
}

bool ZipReader::extract_to_file(size_t index, const std::filesystem::path& path, std::string* err,
                                uint64_t max_bytes) {
    if (!entry_ok(index, err) || encrypted(index, err)) return false;
    zip_stat_t st;
    if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &st) != 0) {
        set_err(err, entry_label(index) + ": no se pudo extraer (" +
                         zip_error_strerror(zip_get_error(archive_)) + ")");
        return false;
    }
    // The directory's size bounds what is written (the reader stops at it),
    // so refusing a size above `max_bytes` here bounds the whole file.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > max_bytes) {
        set_err(err, entry_label(index) + ": demasiado grande para extraerlo (" + std::to_string(st.size) +
                         " bytes; como mucho " + std::to_string(max_bytes) + ")");
        return false;
    }
    // Opened before the target exists: an entry that cannot be read leaves
    // nothing behind.
    zip_file_t* zf = zip_fopen_index(archive_, index, 0);
    if (!zf) {
        set_err(err, open_failure(index, "no se pudo extraer"));
        return false;
    }
    std::vector<uint8_t> chunk(1 << 16);
    FILE* f = fopen_fresh(path);
    if (!f) {
        set_err(err, "no se pudo escribir " + path_to_utf8(path) + ": " + system_text(errno));
        zip_fclose(zf);
        return false;
    }
    std::string why = read_whole(zf, st, chunk.data(), chunk.size(), f);
    bool closed = std::fclose(f) == 0;
    if (why.empty() && !closed) why = zip_code_text(ZIP_ER_WRITE);
    if (!why.empty()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        set_err(err, entry_label(index) +
                         (why == kStoppedText ? ": " + why : ": no se pudo extraer (" + why + ")"));
        return false;
    }
    return true;
}

bool ZipReader::read_prefix(size_t index, size_t n, std::vector<uint8_t>& out, std::string* err) {
    if (!entry_ok(index, err) || encrypted(index, err)) return false;
    zip_file_t* zf = zip_fopen_index(archive_, index, 0);
    if (!zf) {
        const bool locked = encryption_error(zip_error_code_zip(zip_get_error(archive_)));
        set_err(err, entry_label(index) + (locked ? std::string(": ") + kEncrypted : ": no se pudo leer"));
        return false;
    }
    out.assign(n, 0);
    size_t got = 0;
    while (got < n) {
        zip_int64_t r = zip_fread(zf, out.data() + got, n - got);
        if (r <= 0) break;
        got += size_t(r);
    }
    zip_fclose(zf);
    out.resize(got);
    return true;
}
