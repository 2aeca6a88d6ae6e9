// The reasons given for offered files that are not used.
#include "launcher/offered_files.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "gamedata/messages.h"
#include "gamedata/paths.h"

namespace fs = std::filesystem;

namespace {

// The name refers to this file: the file itself, or one of its zip entries.
bool names_file(const std::string& name, const fs::path& file) {
    if (name == path_to_utf8(file)) return true;
    const std::string zip = path_to_utf8(file.filename()) + " \xe2\x80\xba ";
    return name.compare(0, zip.size(), zip) == 0;
}

bool ends_with_any(std::string name, std::initializer_list<const char*> endings) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const char* e : endings) {
        const std::string end = e;
        if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
            return true;
    }
    return false;
}

void for_each_hit(const ScanResult& r, const std::function<void(const Found&)>& f) {
    if (r.active) f(r.active->found);
    for (const RomHit& h : r.programs) f(h.found);
    for (const auto& [part, h] : r.sound) f(h.found);
    if (r.disk) f(r.disk->found);
}

}  // namespace

OfferReport offer_report(const std::vector<fs::path>& offered, const ScanResult& r) {
    OfferReport out;
    std::vector<std::string> used_names;
    std::vector<fs::path> used_files;
    for_each_hit(r, [&](const Found& f) {
        used_names.push_back(f.name);
        used_files.push_back(f.path);
    });
    auto used_name = [&](const std::string& n) {
        return std::find(used_names.begin(), used_names.end(), n) != used_names.end();
    };
    // Every program version after the first brings the several-versions
    // note; it is said once, by the last, which names the version in use.
    auto program_hit = [&](const std::string& n) {
        return std::any_of(r.programs.begin(), r.programs.end(),
                           [&](const RomHit& h) { return h.found.name == n; });
    };
    const ScanIssue* versions_note = nullptr;
    for (const ScanIssue& issue : r.issues)
        if (program_hit(issue.name)) versions_note = &issue;
    for (const ScanIssue& issue : r.issues) {
        if (program_hit(issue.name) && &issue != versions_note) continue;
        out.lines.push_back(issue);
        // A note on a piece that is used (several program versions) is no
        // file left out.
        if (!used_name(issue.name)) ++out.not_used;
    }
    const char* unknown = tr(Msg::not_known_piece);
    for (const std::string& name : r.unknown) {
        out.lines.push_back({name, unknown});
        ++out.not_used;
    }
    for (const fs::path& p : offered) {
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) continue;  // folders, and what the scan already called missing
        if (std::find(used_files.begin(), used_files.end(), p) != used_files.end()) continue;
        bool told = false;
        for (const ScanIssue& issue : r.issues) told = told || names_file(issue.name, p);
        for (const std::string& name : r.unknown) told = told || names_file(name, p);
        if (told) continue;
        // Alone it gives a piece: another offered file holds the same one.
        const ScanResult alone = scan({p}, nullptr);
        const char* why;
        if (alone.active || !alone.sound.empty() || alone.disk)
            why = tr(Msg::same_piece_elsewhere);
        else if (ends_with_any(path_to_utf8(p.filename()), {".chd", ".img", ".raw", ".hdd"}))
            why = tr(Msg::not_disk_image);
        else
            why = unknown;
        out.lines.push_back({path_to_utf8(p), why});
        ++out.not_used;
    }
    return out;
}

std::string not_used_note(int count) {
    if (count <= 0) return {};
    return fmt(count == 1 ? Msg::file_not_used : Msg::files_not_used, count);
}
