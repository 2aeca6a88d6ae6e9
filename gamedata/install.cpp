// The installer: ROM phase (program versions, sound ROMs, the active
// program), then the disk phase, each ending with library.json saved.
#include "gamedata/install.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "gamedata/chd.h"
#include "gamedata/checksum.h"
#include "gamedata/disk_journal.h"
#include "gamedata/folder_lock.h"
#include "gamedata/folder_recovery.h"
#include "gamedata/free_name.h"
#include "gamedata/known.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/program_switch.h"
#include "gamedata/set_err.h"
#include "gamedata/stop_request.h"
#include "gamedata/write_atomic.h"
#include "gamedata/zip_reader.h"

namespace fs = std::filesystem;

bool (*g_install_step)(const char* step) = nullptr;

namespace {

constexpr char kTitle[] = "Zorvath Rampart";  // first 15 bytes of the disk data

// The disk stage's progress: reading, then hashing, then writing; reported
// every chunk so that the progress bar keeps moving.
constexpr double kDiskReadShare = 0.5, kDiskHashShare = 0.4;
constexpr size_t kDiskChunk = size_t{8} << 20;

std::string hex8(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

bool install_step(const char* step) {
    return !g_install_step || g_install_step(step);
}

bool stopped(std::string* err) {
    set_err(err, kStoppedText);
    return false;
}

// The library the install builds on, with `dir` set. A library.json that
// exists but cannot be read is kept under a free ".bad" name, with a line
// naming both files, and the install starts from an empty library that
// records the disk image in the folder (so that a different disk still sets
// the overlay aside); one that cannot be moved aside ends the install.
bool current_library(const fs::path& dir, Library* lib, std::string* err) {
    std::string ignored;
    if (load_library(dir, lib, &ignored)) return true;
    *lib = Library{};
    lib->dir = dir;
    const fs::path file = dir / "library.json";
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(file, ec);
    if (!fs::is_regular_file(st) && !fs::is_symlink(st)) return true;  // none, or not ours to move
    const fs::path bad = free_name(file, ".bad");
    if (!bad.empty()) fs::rename(file, bad, ec);
    if (bad.empty() || ec) {
        if (!ec) ec = std::make_error_code(std::errc::file_exists);
        set_err(err, fmt(S{157} /* could not move %s aside */, path_to_utf8(file)) + ": " + system_text(ec));
        return false;
    }
    std::fprintf(stderr, "[library] %s está dañado; se apartó como %s y se empieza una biblioteca nueva\n",
                 path_to_utf8(file).c_str(), path_to_utf8(bad).c_str());
    lib->disk_sha1 = disk_image_sha1(lib->disk());
    const KnownDisk* known = find_disk_by_sha1(lib->disk_sha1);
    lib->disk_origin = known ? known->origin : "";
    return true;
}

void report(const InstallProgress& progress, const char* stage, double fraction) {
    if (progress) progress(stage, fraction);
}

// Index of the entry named exactly `name`, or -1.
long find_entry(const ZipReader& zip, const std::string& name) {
    for (size_t i = 0; i < zip.entries.size(); i++) {
        if (zip.entries[i].name == name) return static_cast<long>(i);
    }
    return -1;
}

void record_version(Library& lib, const KnownRom& rom) {
    std::string crc = hex8(rom.crc);
    for (const ProgramInfo& p : lib.programs) {
        if (p.crc == crc) return;
    }
    lib.programs.push_back({rom.label, rom.tested, crc});
}

// Reads a ROM hit again and checks its size and CRC-32.
bool read_rom(const RomHit& hit, std::vector<uint8_t>& bytes, std::string* err) {
    if (!read_found(hit.found, 0, kRomBytes, bytes, err)) return false;
    if (bytes.size() != kRomBytes || crc32(bytes.data(), bytes.size(), 0) != hit.rom->crc) {
        set_err(err, fmt(S{155} /* %s: changed or damaged */, hit.found.name));
        return false;
    }
    return true;
}

// ROM check and write: into roms/<part_file>.
bool install_rom(const RomHit& hit, const fs::path& dir, std::string* err) {
    std::vector<uint8_t> bytes;
    if (!read_rom(hit, bytes, err)) return false;
    return write_atomic(dir / "roms" / part_file(hit.rom->part), bytes.data(), bytes.size(), err);
}

// Keeps the program ROM that is about to be replaced under roms/programs,
// through write_atomic so that a cut-short copy never stands in its place.
bool keep_replaced_program(const Library& lib, const fs::path& dir, std::string* err) {
    if (lib.program.crc.empty()) return true;
    std::error_code ec;
    fs::path current = dir / "roms" / "u98.bin";
    std::string name = lib.program.crc + ".bin";
    fs::path kept = dir / "roms" / "programs" / name;
    if (!fs::exists(current, ec) || fs::exists(kept, ec)) return true;
    return keep_program_copy(dir, lib.program.crc, err);
}

bool read_disk(const DiskHit& hit, const fs::path& dir, std::vector<uint8_t>& out, std::string* err,
               const InstallProgress& progress) {
    // Reading is the first half of the disk stage; hashing and writing follow.
    auto read_disk_progress = [&progress](double f) { report(progress, "disco", f * kDiskReadShare); };
    if (hit.kind == DiskHit::chd && !hit.found.entry.empty()) {
        ZipReader zip;
        if (!zip.open(hit.found.path, err)) return false;
        // Removed however the read ends, also when the image is too large
        // for the memory left.
        struct Temporary {
            fs::path path;
            ~Temporary() {
                std::error_code ec;
                fs::remove(path, ec);
            }
        } tmp{dir / "disk" / "import.chd.tmp"};
        long index = find_entry(zip, hit.found.entry);
        if (index < 0) {
            set_err(err, fmt(S{148} /* %s: no longer in the zip */, hit.found.name));
            return false;
        }
        return zip.extract_to_file(static_cast<size_t>(index), tmp.path, err, kChdMaxFileBytes) &&
               chd_extract(tmp.path, out, err, read_disk_progress);
    }
    if (hit.kind == DiskHit::chd) return chd_extract(hit.found.path, out, err, read_disk_progress);
    report(progress, "disco", 0.0);
    return read_found(hit.found, hit.offset, kDiskBytes, out, err, read_disk_progress);
}

// The disk phase up to the library update: read, check, hash, write
// disk/zv.raw with the old overlay moved aside when the disk is a different
// one.
bool install_disk(const DiskHit& hit, const fs::path& dir, Library& lib, std::string* err,
                  const InstallProgress& progress) {
    std::vector<uint8_t> data;
    if (!read_disk(hit, dir, data, err, progress)) {
        if (err && !hit.found.name.empty() && err->find(hit.found.name) == std::string::npos)
            set_err(err, hit.found.name + ": " + *err);
        return false;
    }
    if (data.size() != kDiskBytes || std::memcmp(data.data(), kTitle, sizeof kTitle - 1) != 0) {
        set_err(err, fmt(S{156} /* %s: does not look like… */, hit.found.name));
        return false;
    }
    Sha1 sha;
    for (size_t at = 0; at < data.size(); at += kDiskChunk) {
        if (stop_requested()) return stopped(err);
        sha.update(data.data() + at, std::min(kDiskChunk, data.size() - at));
        report(progress, "disco", kDiskReadShare + kDiskHashShare * double(at) / double(data.size()));
    }
    report(progress, "disco", kDiskReadShare + kDiskHashShare);
    auto digest = sha.final();
    std::string sha1 = to_hex(digest);
    // The disk the folder's overlay was written on: the one the library
    // records; when it records none (library.json lost, or never written
    // whole), the installed image says, and when that cannot say either,
    // the overlay is taken to be another disk's. It is never laid over a
    // disk it was not written on.
    const fs::path ovl = dir / "disk" / "zv.ovl";
    std::error_code ec;
    const bool has_overlay = fs::exists(ovl, ec);
    std::string owner = lib.disk_sha1;
    if (owner.empty() && has_overlay) owner = disk_image_sha1(lib.disk());
    const bool different = has_overlay && owner != sha1;

    // The new image is written in full before anything else changes. Then
    // the install is recorded (disk/install.pending), the old overlay goes
    // aside under a free name (were it left in place, the next run would
    // lay the old disk's sectors over the new one; an older set-aside
    // overlay is never replaced), and the image replaces the old one. A
    // failure undoes the set-aside; a kill is finished or undone by the
    // next install or game start from the record.
    PendingWrite image;
    const double written_from = kDiskReadShare + kDiskHashShare;
    auto write_progress = [&](double f) {
        report(progress, "disco", written_from + (1.0 - written_from) * f);
    };
    install_step("write image");
    if (!write_pending(dir / "disk" / "zv.raw", data.data(), data.size(), &image, err, write_progress))
        return false;
    // The last point at which a stop leaves the old disk: from here on the
    // install runs to its end.
    if (stop_requested()) {
        discard_pending(image);
        return stopped(err);
    }
    const KnownDisk* known = find_disk_by_sha1(sha1);
    DiskJournal journal{sha1, known ? known->origin : "", ""};
    fs::path bak;
    if (different) {
        bak = free_name(ovl, ".bak");
        if (bak.empty()) {
            discard_pending(image);
            set_err(err, fmt(S{157} /* could not move %s aside */, path_to_utf8(ovl)) + ": " +
                             std::make_error_code(std::errc::file_exists).message());
            return false;
        }
        journal.set_aside = path_to_utf8(bak.filename());
    }
    install_step("write journal");
    if (!write_disk_journal(dir, journal, err)) {
        discard_pending(image);
        return false;
    }
    if (!bak.empty()) {
        // The outgoing overlay is tagged with its disk, to come back with it.
        if (!owner.empty() && !write_set_aside_tag(dir / "disk" / journal.set_aside, owner, err)) {
            discard_pending(image);
            remove_disk_journal(dir);
            return false;
        }
        if (install_step("set overlay aside"))
            fs::rename(ovl, bak, ec);
        else
            ec = std::make_error_code(std::errc::io_error);
        if (ec) {
            discard_pending(image);
            remove_disk_journal(dir);
            std::error_code ignored;
            fs::remove(set_aside_tag(bak), ignored);
            set_err(err,
                    fmt(S{157} /* could not move %s aside */, path_to_utf8(ovl)) + ": " + system_text(ec));
            return false;
        }
    }
    bool replaced = install_step("replace image");
    if (replaced) {
        replaced = commit_pending(image, err);
    } else {
        discard_pending(image);
        set_err(err, fmt(S{147} /* could not replace %s */, path_to_utf8(image.named)) + ": " +
                         std::make_error_code(std::errc::io_error).message());
    }
    if (!replaced) {
        std::error_code back;
        if (!bak.empty()) fs::rename(bak, ovl, back);  // the old image stays: so does its overlay
        if (!back) {
            remove_disk_journal(dir);  // else the next start puts it back
            if (!bak.empty()) fs::remove(set_aside_tag(bak), back);
        }
        return false;
    }
    lib.disk_sha1 = journal.sha1;
    lib.disk_origin = journal.origin;
    return true;
}

}  // namespace

bool read_found(const Found& found, uint64_t offset, uint64_t length, std::vector<uint8_t>& out,
                std::string* err, const std::function<void(double)>& step) {
    if (!found.entry.empty()) {
        ZipReader zip;
        if (!zip.open(found.path, err)) return false;
        long index = find_entry(zip, found.entry);
        if (index < 0) {
            set_err(err, fmt(S{148} /* %s: no longer in the zip */, found.name));
            return false;
        }
        return zip.extract(static_cast<size_t>(index), out, err, length);
    }
    FILE* f = fopen_u(found.path, "rb");
    if (!f) {
        set_err(err, fmt(S{149} /* could not open %s */, found.name));
        return false;
    }
    out.assign(length, 0);
    size_t got = 0;
    if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0) {
        while (got < out.size()) {
            if (stop_requested()) {
                std::fclose(f);
                set_err(err, found.name + ": " + kStoppedText);
                return false;
            }
            const size_t n = std::fread(out.data() + got, 1, std::min(kDiskChunk, out.size() - got), f);
            got += n;
            if (step) step(double(got) / double(out.size()));
            if (n == 0) break;
        }
    }
    std::fclose(f);
    if (got < length) {
        set_err(err, fmt(S{150} /* %s: could not be read c… */, found.name));
        return false;
    }
    return true;
}

bool install(const ScanResult& scan, const fs::path& dir, Library* out, std::string* err,
             InstallProgress progress) {
    if (stop_requested()) return stopped(err);
    if (!scan.active && scan.sound.empty() && !scan.disk) {
        set_err(err, tr(S{153} /* no Zorvath Rampart piec… */));
        return false;
    }
    auto make_folder = [&](const fs::path& folder) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder, ec)) {
            if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
            set_err(err,
                    fmt(S{154} /* could not create %s */, path_to_utf8(folder)) + ": " + system_text(ec));
            return false;
        }
        return true;
    };
    // Nothing in the folder is touched before its lock is held. (A folder
    // that cannot be made is reported below, by its first sub-folder.)
    FolderLock lock;
    std::error_code made;
    fs::create_directories(dir, made);
    if (!lock_folder(dir, &lock, err)) return false;
    for (const char* sub : {"roms", "roms/programs", "disk", "config", "saves"}) {
        if (!make_folder(dir / fs::path(sub).make_preferred())) return false;
    }
    Library lib;
    if (!current_library(dir, &lib, err)) return false;
    if (!recover_folder(lib, err)) return false;

    report(progress, "roms", 0.0);
    for (const RomHit& hit : scan.programs) {
        std::vector<uint8_t> bytes;
        if (!read_rom(hit, bytes, err)) return false;
        fs::path target = dir / "roms" / "programs" / (hex8(hit.rom->crc) + ".bin");
        if (!write_atomic(target, bytes.data(), bytes.size(), err)) return false;
        record_version(lib, *hit.rom);
    }
    for (size_t i = 0; i < 8; i++) {
        auto it = scan.sound.find(kSoundPartsList[i]);
        if (it == scan.sound.end()) continue;
        if (!install_rom(it->second, dir, err)) return false;
        lib.sound_crc[kSoundKeys[i]] = hex8(it->second.rom->crc);
    }
    if (scan.active) {
        const KnownRom& rom = *scan.active->rom;
        if (!keep_replaced_program(lib, dir, err)) return false;
        if (!install_rom(*scan.active, dir, err)) return false;
        record_version(lib, rom);
        lib.program = {rom.label, rom.tested, hex8(rom.crc)};
    }
    report(progress, "roms", 1.0);
    if (!save_library(lib, err)) return false;

    if (scan.disk) {
        if (!install_disk(*scan.disk, dir, lib, err, progress)) {
            if (stop_requested()) stopped(err);  // whichever loop heard it
            return false;
        }
        install_step("save library");
        if (!save_library(lib, err)) return false;
        install_step("remove journal");
        remove_disk_journal(dir);
        install_step("bring overlay back");
        bring_back_overlay(lib);  // a disk that comes back gets its writes back
    }
    *out = std::move(lib);
    return true;
}
