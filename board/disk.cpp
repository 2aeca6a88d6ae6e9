// Disk image loading, sector access and the overlay file.
#include "board/disk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "board/disk_writer.h"
#include "gamedata/free_name.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/set_err.h"

namespace fs = std::filesystem;

namespace {

constexpr char kOverlayMagic[8] = {'Z', 'V', '1', 'O', 'V', 'L', '0', '1'};
constexpr uint32_t kRecordSize = 4 + Disk::kSectorSize;
constexpr size_t kPrefixSize = 64;
constexpr uint64_t kGameImageSize = 131076608;
constexpr uint64_t kSmallCylinderBytes = 16 * 63 * 512;

// 64-bit seek and tell.
bool seek_to(FILE* f, uint64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(f, static_cast<long long>(offset), whence) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), whence) == 0;
#endif
}

int64_t tell(FILE* f) {
#ifdef _WIN32
    return _ftelli64(f);
#else
    return ftello(f);
#endif
}

FILE* open_read(const std::string& path) {
    return fopen_u(path_from_utf8(path), "rb");
}

uint32_t get_u32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void put_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

using Overlay = std::map<uint32_t, std::vector<uint8_t>>;

// Reads the overlay records of an open overlay file; an incomplete last
// record ends the list. False when the file does not start with the magic.
bool read_overlay(FILE* f, Overlay* overlay) {
    char magic[sizeof kOverlayMagic];
    if (std::fread(magic, 1, sizeof magic, f) != sizeof magic) return false;
    if (std::memcmp(magic, kOverlayMagic, sizeof magic) != 0) return false;
    uint8_t record[kRecordSize];
    while (std::fread(record, 1, kRecordSize, f) == kRecordSize) {
        (*overlay)[get_u32(record)].assign(record + 4, record + kRecordSize);
    }
    return true;
}

// Whether new files can be created in the folder that holds `path`, asked
// of the file system without creating one; when not, *why is the reason.
bool folder_takes_files(const fs::path& path, std::string* why) {
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    if (!fs::exists(st)) {
        *why = system_text(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
        return false;
    }
    if (!fs::is_directory(st)) {
        *why = system_text(ENOTDIR);
        return false;
    }
#ifdef _WIN32
    return true;
#else
    if (::access(dir.c_str(), W_OK | X_OK) == 0) return true;
    *why = system_text(errno);
    return false;
#endif
}

// Checks that the overlay file can be kept at `path` and loads it: a folder
// there, a file that cannot be read or a folder where no file can be
// created is an error; a file that is not an overlay is moved aside.
bool load_overlay(const std::string& path_text, Overlay* overlay, std::string* err) {
    fs::path path = path_from_utf8(path_text);
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    bool exists = fs::exists(st);
    if (exists && fs::is_directory(st)) {
        set_err(err, "el archivo de escrituras del disco " + path_text + " es una carpeta");
        return false;
    }
    if (exists && !fs::is_regular_file(st)) {
        set_err(err, "el archivo de escrituras del disco " + path_text + " no es un archivo normal");
        return false;
    }
    // Every later write makes a new file beside this one; opening writes
    // nothing.
    if (std::string why; !folder_takes_files(path, &why)) {
        set_err(err, "no se pueden guardar las escrituras del disco en " + path_text + ": " + why);
        return false;
    }
    if (!exists) return true;

    FILE* f = fopen_u(path, "rb");
    if (!f) {
        set_err(err, "no se pudo leer el archivo de escrituras del disco " + path_text);
        return false;
    }
    bool ok = read_overlay(f, overlay);
    std::fseek(f, 0, SEEK_END);
    bool empty = std::ftell(f) == 0;
    std::fclose(f);
    if (ok || empty) return true;

    // Not an overlay: keep it for the player instead of writing over it.
    fs::path bad = free_name(path, ".bad");
    if (!bad.empty()) fs::rename(path, bad, ec);
    if (bad.empty() || ec) {
        set_err(err, "no se pudo apartar el archivo de escrituras dañado " + path_text);
        return false;
    }
    std::fprintf(stderr,
                 "[disk] %s no es un archivo de escrituras del disco válido; se apartó como %s y se empieza "
                 "sin escrituras\n",
                 path_text.c_str(), path_to_utf8(bad).c_str());
    overlay->clear();
    return true;
}

// Copies one stored sector, tolerating an entry of another length.
void copy_sector(const std::vector<uint8_t>& from, uint8_t* dst) {
    size_t n = from.size() < Disk::kSectorSize ? from.size() : Disk::kSectorSize;
    std::memcpy(dst, from.data(), n);
    std::memset(dst + n, 0, Disk::kSectorSize - n);
}

}  // namespace

DiskGeometry default_disk_geometry(uint64_t size) {
    if (size < kGameImageSize) {
        return {static_cast<uint32_t>(size / kSmallCylinderBytes), 16, 63};
    }
    return {419, 13, 47};
}

std::string disk_label(const uint8_t* sector) {
    std::string label;
    for (uint32_t i = 0; i < Disk::kSectorSize; ++i) {
        uint8_t c = sector[i];
        if (c == 0) break;
        bool after_space = label.empty() || label.back() == ' ';
        if (c == 0x0A) {
            if (!after_space) label += " | ";
        } else if (c == 0x20) {
            if (!after_space) label += ' ';
        } else if (c >= 0x21 && c <= 0x7E) {
            label += static_cast<char>(c);
        }
    }
    return label;
}

Disk::Disk() = default;
Disk::~Disk() = default;

bool Disk::probe(const std::string& path, uint64_t* data_offset, DiskGeometry* geometry, uint64_t* file_size,
                 std::string* err) {
    FILE* f = open_read(path);
    if (!f) {
        set_err(err, "no se pudo abrir " + path);
        return false;
    }
    int64_t end = -1;
    if (seek_to(f, 0, SEEK_END)) end = tell(f);
    uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;
    char prefix[kPrefixSize] = {};
    size_t have = 0;
    if (seek_to(f, 0, SEEK_SET)) have = std::fread(prefix, 1, size < kPrefixSize ? size : kPrefixSize, f);
    std::fclose(f);

    uint64_t offset = 0;
    DiskGeometry geo;
    uint64_t data_size = size;
    bool decided = false;
    if (have >= 3 && std::memcmp(prefix, "AG ", 3) == 0) {
        const void* lf = std::memchr(prefix, '\n', have);
        if (!lf) {
            set_err(err, "cabecera AG sin fin de línea");
            return false;
        }
        size_t line = static_cast<size_t>(static_cast<const char*>(lf) - prefix);
        std::string text(prefix, line);
        unsigned c = 0, h = 0, s = 0;
        if (std::sscanf(text.c_str(), "AG %u %u %u", &c, &h, &s) == 3) geo = {c, h, s};
        offset = line + 1;
        if (geo.cylinders != 0) {
            decided = true;
        } else {
            data_size = size > offset ? size - offset : 0;
        }
    } else if (have >= 8 && std::memcmp(prefix, "MComprHD", 8) == 0) {
        const std::string raw = path_to_utf8(path_from_utf8(path).replace_extension(".raw"));
        set_err(err, "es un CHD comprimido: conviértelo con 'zv_tool extract " + path + " " + raw +
                         "' o impórtalo con 'zv_tool import " + path + "'");
        return false;
    }
    if (!decided) geo = default_disk_geometry(data_size);
    if (data_offset) *data_offset = offset;
    if (geometry) *geometry = geo;
    if (file_size) *file_size = size;
    return true;
}

bool Disk::open(const std::string& path, const std::string& overlay_file, std::string* err) {
    wait_overlay();  // a file this disk handed over is complete before anything reads it
    uint64_t offset = 0, size = 0;
    DiskGeometry geo;
    if (!probe(path, &offset, &geo, &size, err)) return false;
    uint64_t data_bytes = size > offset ? size - offset : 0;
    if (data_bytes > kMaxDataBytes) {
        set_err(err, "imagen de disco demasiado grande: " + path + " (" + std::to_string(data_bytes) +
                         " bytes; el máximo es " + std::to_string(kMaxDataBytes) + ")");
        return false;
    }
    uint32_t sectors = static_cast<uint32_t>(data_bytes / kSectorSize);

    FILE* f = open_read(path);
    if (!f) {
        set_err(err, "no se pudo abrir " + path);
        return false;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(uint64_t{sectors} * kSectorSize);
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        set_err(err, "memoria insuficiente para la imagen de disco " + path);
        return false;
    }
    size_t got = 0;
    if (seek_to(f, offset, SEEK_SET)) got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size()) {
        set_err(err, "lectura incompleta de la imagen");
        return false;
    }

    Overlay loaded;
    if (!overlay_file.empty() && !load_overlay(overlay_file, &loaded, err)) return false;

    data = std::move(bytes);
    overlay = std::move(loaded);
    overlay_path = overlay_file;
    dirty = false;
    generation = 0;
    sector_count = sectors;
    data_offset = offset;
    geometry = geo;
    label = sectors > 0 ? disk_label(data.data()) : std::string();
    return true;
}

bool Disk::read(uint32_t lba, uint8_t* dst) const {
    if (lba >= sector_count) return false;
    auto it = overlay.find(lba);
    if (it != overlay.end()) {
        copy_sector(it->second, dst);
    } else {
        std::memcpy(dst, data.data() + uint64_t{lba} * kSectorSize, kSectorSize);
    }
    return true;
}

bool Disk::write(uint32_t lba, const uint8_t* src) {
    if (lba >= sector_count) return false;
    // The same bytes again (a game rewrites its settings at every start)
    // change nothing, so nothing is left to write to the overlay file.
    auto it = overlay.find(lba);
    const uint8_t* now = data.data() + uint64_t{lba} * kSectorSize;
    if (it != overlay.end()) now = it->second.size() == kSectorSize ? it->second.data() : nullptr;
    if (now && std::memcmp(now, src, kSectorSize) == 0) return true;
    overlay[lba].assign(src, src + kSectorSize);
    generation = ++last_stamp;
    dirty = true;
    return true;
}

void Disk::queue_overlay() {
    if (overlay_path.empty()) return;
    if (!dirty && !(writer_ && writer_->failed())) return;
    std::vector<uint8_t> file(sizeof kOverlayMagic + overlay.size() * size_t{kRecordSize});
    std::memcpy(file.data(), kOverlayMagic, sizeof kOverlayMagic);
    uint8_t* p = file.data() + sizeof kOverlayMagic;
    for (const auto& [lba, bytes] : overlay) {
        put_u32(p, lba);
        copy_sector(bytes, p + 4);
        p += kRecordSize;
    }
    if (!writer_) writer_ = std::make_unique<OverlayWriter>();
    writer_->submit(path_from_utf8(overlay_path), std::move(file));
    dirty = false;
}

bool Disk::wait_overlay(std::string* err) {
    return writer_ ? writer_->wait(err) : true;
}

bool Disk::flush_overlay(std::string* err) {
    // A write handed over earlier may still fail; this flush then makes an
    // attempt of its own rather than passing that failure on.
    wait_overlay();
    queue_overlay();
    if (wait_overlay(err)) return true;
    dirty = true;  // still to be written
    return false;
}

uint64_t Disk::overlay_failures() const {
    return writer_ ? writer_->failures() : 0;
}
