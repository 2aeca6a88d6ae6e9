// Finishing or undoing a disk install that was cut short, from what the
// data folder holds.
#include "gamedata/disk_journal.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "gamedata/checksum.h"
#include "gamedata/free_name.h"
#include "gamedata/known.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/read_whole.h"
#include "gamedata/set_err.h"
#include "gamedata/write_atomic.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The only names an overlay is set aside under: zv.ovl.bak, zv.ovl.<n>.bak.
bool set_aside_name(const std::string& name) {
    // The empty name is valid in a record, where it means the overlay stays; directory scans must
    // rule it out themselves.
    if (name.empty() || name == "zv.ovl.bak") return true;
    const std::string head = "zv.ovl.", tail = ".bak";
    // The length test demands at least one character between head and tail, so all_of below never
    // passes on an empty string.
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Uppercase is refused because digests are compared as plain text with the lowercase output of
// to_hex.
bool sha1_text(const std::string& s) {
    return s.size() == 40 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// False when there is no record, or one that is not ours.
bool read_journal(const fs::path& file, DiskJournal* out) {
    std::string bytes;
    if (!read_whole(file, &bytes)) return false;
    // With exceptions off, broken JSON gives a discarded value, which is_object() rejects along
    // with arrays and scalars.
    json doc = json::parse(bytes, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (!doc.is_object()) return false;
    auto text = [&doc](const char* key, std::string* to) {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_string()) return false;
        *to = it->get<std::string>();
        return true;
    };
    // Filled and checked as a local first, so *out keeps its old value when the record is refused.
    // A set_aside that passes is a bare file name, which keeps the renames built on it inside
    // disk/.
    DiskJournal j;
    if (!text("sha1", &j.sha1) || !text("origin", &j.origin) || !text("set_aside", &j.set_aside))
        return false;
    if (!sha1_text(j.sha1) || !set_aside_name(j.set_aside)) return false;
    *out = std::move(j);
    return true;
}

bool exists_at(const fs::path& p) {
    std::error_code e;
    // Does not follow links, so a dangling link counts as present. So does an entry whose status
    // cannot be read: callers then avoid renaming over it.
    return fs::symlink_status(p, e).type() != fs::file_type::not_found;
}

// The SHA-1 a set-aside overlay's tag names, or "".
std::string tag_of(const fs::path& set_aside) {
    std::string text;
    if (!read_whole(set_aside_tag(set_aside), &text)) return "";
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return sha1_text(text) ? text : "";
}

// The set-aside overlays in disk/ (zv.ovl.bak, zv.ovl.<n>.bak), regular files.
std::vector<fs::path> set_aside_overlays(const fs::path& disk) {
    std::vector<fs::path> out;
    std::error_code ec;
    // A missing or unreadable folder simply gives an empty list, and increment(ec) stops the loop
    // on an error where ++ would throw.
    for (fs::directory_iterator it(disk, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_to_utf8(it->path().filename());
        std::error_code e;
        if (!name.empty() && set_aside_name(name) && it->symlink_status(e).type() == fs::file_type::regular)
            out.push_back(it->path());
    }
    return out;
}

}  // namespace

fs::path set_aside_tag(const fs::path& set_aside) {
    // += appends to the file name without a separator: zv.ovl.bak becomes zv.ovl.bak.sha1.
    fs::path tag = set_aside;
    tag += ".sha1";
    return tag;
}

bool write_set_aside_tag(const fs::path& set_aside, const std::string& sha1, std::string* err) {
    const std::string text = sha1 + "\n";
    return write_atomic(set_aside_tag(set_aside), text.data(), text.size(), err);
}

void bring_back_overlay(const Library& lib) {
    const fs::path disk = lib.dir / "disk";
    const fs::path ovl = disk / "zv.ovl";
    // An overlay already in place is never replaced, and without a recorded disk there is no
    // digest to match.
    if (lib.disk_sha1.empty() || exists_at(ovl)) return;
    fs::path back;
    fs::file_time_type newest{};
    for (const fs::path& p : set_aside_overlays(disk)) {
        if (tag_of(p) != lib.disk_sha1) continue;
        std::error_code ec;
        const fs::file_time_type t = fs::last_write_time(p, ec);
        // The first match is taken even when its time cannot be read; a later one replaces it only
        // with a readable, newer time.
        if (back.empty() || (!ec && t > newest)) {
            back = p;
            newest = t;
        }
    }
    if (back.empty()) return;
    std::error_code ec;
    // The tag goes only after the rename has worked. If the rename fails, the overlay keeps its
    // tag and can still be matched next time.
    fs::rename(back, ovl, ec);
    if (ec) return;
    fs::remove(set_aside_tag(back), ec);
    std::fprintf(stderr, "[library] %s vuelve a ser %s: es el overlay del disco instalado\n",
                 path_to_utf8(back).c_str(), path_to_utf8(ovl).c_str());
}

void remove_stray_tags(const fs::path& dir) {
    const fs::path disk = dir / "disk";
    // Names are gathered first and deleted afterwards, so the folder does not change while it is
    // being iterated.
    std::vector<fs::path> stray;
    std::error_code ec;
    for (fs::directory_iterator it(disk, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_to_utf8(it->path().filename());
        const std::string tail = ".sha1";
        if (name.size() <= tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::string base = name.substr(0, name.size() - tail.size());
        if (set_aside_name(base) && !base.empty() && !exists_at(disk / base)) stray.push_back(it->path());
    }
    for (const fs::path& p : stray) fs::remove(p, ec);
}

std::string disk_image_sha1(const fs::path& image) {
    std::error_code ec;
    // Cheap test before hashing the whole image; the byte count after the loop also catches a read
    // that ended early.
    if (fs::file_size(image, ec) != kDiskBytes || ec) return "";
    FILE* f = fopen_u(image, "rb");
    if (!f) return "";
    Sha1 sha;
    std::vector<uint8_t> buf(size_t{1} << 20);
    uint64_t total = 0;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        sha.update(buf.data(), n);
        total += n;
    }
    std::fclose(f);
    if (total != kDiskBytes) return "";
    return to_hex(sha.final());
}

fs::path disk_journal_path(const fs::path& dir) {
    return dir / "disk" / "install.pending";
}

bool write_disk_journal(const fs::path& dir, const DiskJournal& journal, std::string* err) {
    json doc = {{"origin", journal.origin}, {"set_aside", journal.set_aside}, {"sha1", journal.sha1}};
    // The replace handler swaps invalid UTF-8 in a string for U+FFFD; the default handler would
    // throw from dump().
    const std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    return write_atomic(disk_journal_path(dir), text.data(), text.size(), err);
}

void remove_disk_journal(const fs::path& dir) {
    std::error_code ignored;
    fs::remove(disk_journal_path(dir), ignored);
}

// The digest of the installed image decides the direction: a match with the record finishes the
// install, anything else undoes it. Each step first looks at what is on disk, so a run that was
// itself interrupted can be repeated.
bool resume_disk_install(Library& lib, std::string* err) {
    const fs::path file = disk_journal_path(lib.dir);
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return true;
    DiskJournal j;
    if (!read_journal(file, &j)) {
        // Not a record this program wrote: nothing to go on, and nothing
        // of the player's is touched.
        std::fprintf(stderr, "[library] %s no es un registro de instalación válido; se descarta\n",
                     path_to_utf8(file).c_str());
        remove_disk_journal(lib.dir);
        return true;
    }
    const fs::path disk = lib.dir / "disk";
    const fs::path ovl = disk / "zv.ovl";
    // An empty path stands for an overlay that stays, and both branches then leave zv.ovl alone.
    const fs::path bak = j.set_aside.empty() ? fs::path() : disk / j.set_aside;
    if (disk_image_sha1(lib.disk()) == j.sha1) {
        // The new image is in place: its overlay must not be the old disk's.
        if (!bak.empty() && exists_at(ovl)) {
            // When the recorded name is already taken, the overlay goes to a free one instead, so
            // the earlier set-aside file is not overwritten.
            const fs::path to = exists_at(bak) ? free_name(ovl, ".bak") : bak;
            if (to.empty())
                ec = std::make_error_code(std::errc::file_exists);
            else
                fs::rename(ovl, to, ec);
            if (ec) {
                set_err(err, fmt(S{157} /* could not move %s aside */, path_to_utf8(ovl)) + ": " +
                                 system_text(ec));
                return false;
            }
            // Written on the disk the library still names; a tag that an
            // earlier overlay of that name left must not name another one.
            std::string ignored;
            // Must come before disk_sha1 is overwritten below, since the tag has to name the old
            // disk. A tag that cannot be written does not stop the install.
            if (lib.disk_sha1.empty())
                fs::remove(set_aside_tag(to), ec);
            else
                write_set_aside_tag(to, lib.disk_sha1, &ignored);
        }
        lib.disk_sha1 = j.sha1;
        lib.disk_origin = j.origin;
        // On failure the record stays. The next try finds the same image and an overlay already
        // moved, and goes straight on to saving.
        if (!save_library(lib, err)) return false;
    } else {
        // The old image stays: so does its overlay.
        if (!bak.empty() && exists_at(bak) && !exists_at(ovl)) {
            fs::rename(bak, ovl, ec);
            if (ec) {
                set_err(err,
                        fmt(S{147} /* could not replace %s */, path_to_utf8(ovl)) + ": " + system_text(ec));
                return false;
            }
        }
        // The unfinished install's temporary image is dropped only after the overlay is back;
        // failing to delete it is not an error.
        fs::remove(disk / "zv.raw.tmp", ec);
    }
    // Last on purpose: until the record is gone, an interruption leads back into this function.
    remove_disk_journal(lib.dir);
    return true;
}

bool resume_disk_install(const fs::path& dir, std::string* err) {
    std::error_code ec;
    // Checked before loading, so a folder without a record succeeds here even if its library
    // cannot be read. With a record, a failed load returns false and leaves the record in place.
    if (fs::symlink_status(disk_journal_path(dir), ec).type() == fs::file_type::not_found) return true;
    Library lib;
    if (!load_library(dir, &lib, err)) return false;
    return resume_disk_install(lib, err);
}
