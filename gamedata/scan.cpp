/*
 * Walks the given files and folders and sorts what it finds into program ROMs, sound ROMs, disk
 * images and issues to report. Each regular file is classed by its size and first bytes; zip
 * entries and CHD headers then join loose files in the same rom() and disk() steps, which settle
 * duplicates and choose the active program and the disk. Everything collects in one ScanResult, so
 * the order of the paths matters: in general the first find stays. Nothing is copied or installed
 * here; a hit only records where its data lies.
 */
#include "gamedata/scan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <system_error>

#include "gamedata/chd.h"
#include "gamedata/checksum.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/zip_reader.h"

namespace fs = std::filesystem;

namespace {

// The bytes looked at to tell a file's kind, and the length of the prefix unpacked from a zipped
// CHD for chd_probe_memory.
constexpr size_t kHead = 128;

class Scanner {
  public:
    explicit Scanner(const std::atomic<bool>* cancel_flag) : cancel(cancel_flag) {}

    bool cancelled() const { return cancel && cancel->load(); }
    void path(const fs::path& p);
    void file(const fs::path& p);
    void zip(const fs::path& p, const std::string& name);
    void rom(uint32_t crc, const Found& found);
    void chd_header(const ChdInfo& info, const Found& found);
    void disk(const DiskHit& hit);

    ScanResult result;
    // CRCs already reported as unknown, so that copies of one unknown ROM are listed once.
    std::set<uint32_t> unknown_crcs;
    // Not owned and may be null, which means the scan cannot be cancelled; it must outlive the
    // scanner.
    const std::atomic<bool>* cancel;
};

void Scanner::path(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    // Only what is not there "does not exist": a link loop, a folder that
    // may not be entered or a process out of descriptors is told by its
    // reason.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        result.issues.push_back(
            {path_to_utf8(p), std::string(tr(S{141} /* could not be opened */)) + ": " + system_text(ec)});
        return;
    }
    if (ec || !fs::exists(st)) {
        result.issues.push_back({path_to_utf8(p), tr(S{143} /* does not exist */)});
        return;
    }
    if (!fs::is_directory(st)) {
        if (fs::is_regular_file(st))
            file(p);
        else  // a pipe or a device: never opened, as it could keep the scan waiting
            result.issues.push_back({path_to_utf8(p), tr(Msg::not_regular)});
        return;
    }
    // Subfolders that may not be entered are skipped without an issue. Links to folders are not
    // followed, so a link cannot make the walk go round in circles.
    fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    while (!ec && it != end) {
        if (cancelled()) return;
        // A separate error code: an entry whose type cannot be read is passed over, while an error
        // in `ec` ends the walk and is reported after the loop.
        std::error_code fec;
        if (it->is_regular_file(fec)) file(it->path());
        it.increment(ec);
    }
    if (ec)
        result.issues.push_back(
            {path_to_utf8(p), fmt(S{144} /* could not walk the whol… */, system_text(ec))});
}

void Scanner::file(const fs::path& p) {
    std::error_code ec;
    uint64_t size = fs::file_size(p, ec);
    if (ec) return;
    std::string name = path_to_utf8(p);
    FILE* f = fopen_u(p, "rb");
    if (!f) {
        result.issues.push_back(
            {name, std::string(tr(S{141} /* could not be opened */)) + ": " + system_text(errno)});
        return;
    }
    uint8_t head[kHead];
    size_t n = std::fread(head, 1, sizeof head, f);

    // Size decides before content: a file of exactly this length is taken as a ROM even if it
    // begins like a zip.
    if (size == kRomBytes) {
        std::vector<uint8_t> buf(kRomBytes);
        std::memcpy(buf.data(), head, n);
        size_t got = n;
        // The stream already stands after the head, so only the rest is read. A head that came up
        // short means the file has ended or failed, and the count below reports it.
        if (n == sizeof head) got += std::fread(buf.data() + n, 1, kRomBytes - n, f);
        std::fclose(f);
        if (got == kRomBytes)
            rom(crc32(buf.data(), buf.size(), 0), {name, p, ""});
        else
            result.issues.push_back({name, tr(S{142} /* could not be read compl… */)});
        return;
    }
    std::fclose(f);

    // The mark of a zip's first entry; an archive with no entries begins differently and is not
    // opened.
    if (n >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0) {
        zip(p, name);
        return;
    }
    if (n >= 8 && std::memcmp(head, "MComprHD", 8) == 0) {
        ChdInfo info;
        std::string err;
        // A header that reads but whose image cannot be opened (hunk map
        // damaged or cut off, sizes out of bounds) is no disk candidate.
        if (!chd_probe_memory(head, n, size, info, &err))
            result.issues.push_back({name, err});
        else if (info.logical_bytes == kDiskBytes && !chd_check(p, &err))
            result.issues.push_back({name, err});
        else
            chd_header(info, {name, p, ""});
        return;
    }
    // Size alone makes a raw image a candidate. Its SHA-1 stays empty and its known disk null, so
    // a recognised CHD can replace it in disk().
    if (size == kDiskBytes) {
        disk({DiskHit::raw, {name, p, ""}, 0, "", nullptr});
        return;
    }
    if (n >= 3 && std::memcmp(head, "AG ", 3) == 0) {
        const void* lf = std::memchr(head, '\n', n);
        if (lf) {
            // The data starts after the header's line feed, which must lie within the head. With
            // the line feed at offset 20, the data starts at 21 and the file must be 21 +
            // kDiskBytes long.
            uint64_t k = uint64_t(static_cast<const uint8_t*>(lf) - head);
            if (size == k + 1 + kDiskBytes) disk({DiskHit::headed, {name, p, ""}, k + 1, "", nullptr});
        }
    }
}

void Scanner::zip(const fs::path& p, const std::string& name) {
    ZipReader z;
    std::string err;
    if (!z.open(p, &err)) {
        result.issues.push_back({name, err});
        return;
    }
    for (size_t i = 0; i < z.entries.size(); ++i) {
        const ZipEntry& e = z.entries[i];
        Found found{z.name + " \u203a " + e.name, p, e.name};
        if (e.size == kRomBytes) {
            // The CRC stated by the archive is used, so the ROM is not unpacked here.
            rom(e.crc, found);
            continue;
        }
        std::string lower = e.name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        // The length test comes first, as size() - 4 would wrap for a shorter name.
        if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".chd") != 0) continue;
        std::vector<uint8_t> prefix;
        ChdInfo info;
        // Only the header is unpacked and probed; unlike a loose CHD, a zipped one does not go
        // through chd_check here.
        if (!z.read_prefix(i, kHead, prefix, &err) ||
            !chd_probe_memory(prefix.data(), prefix.size(), e.size, info, &err)) {
            result.issues.push_back({found.name, err});
            continue;
        }
        chd_header(info, found);
    }
}

void Scanner::rom(uint32_t crc, const Found& found) {
    const KnownRom* r = find_rom_by_crc(crc);
    if (!r) {
        if (unknown_crcs.insert(crc).second) result.unknown.push_back(found.name);
        return;
    }
    if (r->part != Part::u98) {
        // The first copy of a sound ROM stays; try_emplace ignores later ones.
        result.sound.try_emplace(r->part, RomHit{r, found});
        return;
    }
    bool listed = false;
    for (const RomHit& h : result.programs) listed = listed || h.rom == r;
    if (!listed) result.programs.push_back({r, found});
    if (!result.active) {
        result.active = RomHit{r, found};
        return;
    }
    if (result.active->rom == r) return;
    // The first version found is active until a tested one replaces an untested one; a tested one
    // is never replaced. Untested A, then tested B, then tested C leaves B active, with all three
    // in `programs`.
    if (!result.active->rom->tested && r->tested) result.active = RomHit{r, found};
    // Built after the choice above, so it names the version that stays active.
    result.issues.push_back(
        {found.name, fmt(S{139} /* several program version… */, result.active->rom->label)});
}

void Scanner::chd_header(const ChdInfo& info, const Found& found) {
    if (info.logical_bytes != kDiskBytes) {
        result.issues.push_back({found.name, tr(S{140} /* is a CHD, but not the Z… */)});
        return;
    }
    disk({DiskHit::chd, found, 0, info.sha1, find_disk_by_sha1(info.sha1)});
}

void Scanner::disk(const DiskHit& hit) {
    if (!result.disk) {
        result.disk = hit;
        return;
    }
    // The same disk found again. Images without a SHA-1 cannot be matched this way and go on to
    // the next test.
    if (!hit.sha1.empty() && hit.sha1 == result.disk->sha1) return;
    // A known disk replaces an unknown one; otherwise the first stays.
    if (!result.disk->known && hit.known) result.disk = hit;
}

}  // namespace

// The program comes first, then the sound ROMs in list order; a missing disk is not told here, so
// callers test `disk` themselves.
std::vector<Part> ScanResult::missing() const {
    std::vector<Part> out;
    if (!active) out.push_back(Part::u98);
    for (Part p : kSoundPartsList)
        if (!sound.count(p)) out.push_back(p);
    return out;
}

ScanResult scan(const std::vector<fs::path>& paths, const std::atomic<bool>* cancel) {
    Scanner s(cancel);
    for (const fs::path& p : paths) {
        // Cancelling keeps what was found so far; the caller gets a partial result and must look
        // at its own flag to know.
        if (s.cancelled()) break;
        // Caught per path: an exception ends that path only, its earlier finds stay and the next
        // path is still scanned.
        try {
            s.path(p);
        } catch (const std::exception&) {
            // A name with no UTF-8 form: passed over.
        }
    }
    return std::move(s.result);
}
