// The library record, its paths, and reading and writing library.json.
#include "gamedata/library.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "gamedata/known.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/read_whole.h"
#include "gamedata/set_err.h"
#include "gamedata/write_atomic.h"

namespace fs = std::filesystem;
using nlohmann::json;

fs::path Library::rom() const {
    return dir / "roms" / "u98.bin";
}
fs::path Library::disk() const {
    return dir / "disk" / "zv.raw";
}
fs::path Library::overlay() const {
    return dir / "disk" / "zv.ovl";
}
fs::path Library::saves() const {
    return dir / "saves";
}

std::vector<fs::path> Library::sound() const {
    std::vector<fs::path> out;
    for (size_t i = 0; i < 8; i++) {
        if (sound_crc.count(kSoundKeys[i])) out.push_back(sound_rom(i));
    }
    return out;
}

std::filesystem::path Library::sound_rom(size_t index) const {
    return dir / "roms" / part_file(kSoundPartsList[index]);
}

// Each sound ROM by its own key: eight entries of which one has a foreign
// key are not a complete set.
bool Library::has_sound() const {
    for (const char* key : kSoundKeys)
        if (!sound_crc.count(key)) return false;
    return true;
}

bool Library::complete() const {
    return !program.crc.empty() && has_sound() && !disk_sha1.empty();
}

fs::path default_data_dir(const fs::path& exe_dir) {
    std::error_code ec;
    if (fs::exists(exe_dir / "portable.txt", ec)) return exe_dir / "data";
    if (const char* local = std::getenv("LOCALAPPDATA")) return path_from_utf8(local) / "ZV1Recomp";
    // HOME is taken as the platform's native bytes.
    if (const char* home = std::getenv("HOME"))
        return fs::path(std::string(home)) / ".local" / "share" / "ZV1Recomp";
    return exe_dir / "data";
}

namespace {

// A JSON number that is an integer within [0, max]: a fraction, a value out
// of range or a number in floating-point form of one is refused, never cast.
bool read_integer(const json& value, uint64_t max, uint64_t* out) {
    if (value.is_number_unsigned()) {
        uint64_t v = value.get<uint64_t>();
        if (v > max) return false;
        *out = v;
        return true;
    }
    if (value.is_number_integer()) {
        int64_t v = value.get<int64_t>();
        if (v < 0 || uint64_t(v) > max) return false;
        *out = uint64_t(v);
        return true;
    }
    return false;
}

// Typed readers of one member: an absent member gives the default; a
// member of another JSON type makes the whole file damaged (false).
bool read_text(const json& obj, const char* key, std::string* out) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        out->clear();
        return true;
    }
    if (!it->is_string()) return false;
    *out = it->get<std::string>();
    return true;
}

bool read_bool(const json& obj, const char* key, bool* out) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        *out = false;
        return true;
    }
    if (!it->is_boolean()) return false;
    *out = it->get<bool>();
    return true;
}

// A version's crc is also a file name (roms/programs/<crc>.bin): eight hex
// digits or nothing, so that no text of the file can lead outside the folder.
bool crc_text(const std::string& crc) {
    if (crc.empty()) return true;
    if (crc.size() != 8) return false;
    for (char c : crc) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool read_version(const json& obj, ProgramInfo* out) {
    if (!obj.is_object()) return false;
    return read_text(obj, "revision", &out->revision) && read_bool(obj, "tested", &out->tested) &&
           read_text(obj, "crc", &out->crc) && crc_text(out->crc);
}

// Everything after the "format" check; false when a member has the wrong type.
bool read_members(const json& doc, Library* lib) {
    if (auto it = doc.find("content_version"); it != doc.end()) {
        if (!read_integer(*it, UINT64_MAX, &lib->content_version)) return false;
    }
    if (auto it = doc.find("program"); it != doc.end()) {
        if (!read_version(*it, &lib->program)) return false;
    }
    if (auto it = doc.find("programs"); it != doc.end() && it->is_array()) {
        for (const json& e : *it) {
            if (!e.is_object()) continue;
            ProgramInfo p;
            if (!read_version(e, &p)) return false;
            lib->programs.push_back(std::move(p));
        }
    }
    if (!lib->program.crc.empty()) {
        bool listed = false;
        for (const ProgramInfo& p : lib->programs) listed = listed || p.crc == lib->program.crc;
        if (!listed) lib->programs.insert(lib->programs.begin(), lib->program);
    }
    if (auto it = doc.find("sound"); it != doc.end() && it->is_object()) {
        for (auto m = it->begin(); m != it->end(); ++m) {
            if (m->is_string()) lib->sound_crc[m.key()] = m->get<std::string>();
        }
    }
    if (auto it = doc.find("disk"); it != doc.end()) {
        if (!it->is_object()) return false;
        if (!read_text(*it, "origin", &lib->disk_origin) || !read_text(*it, "sha1", &lib->disk_sha1))
            return false;
    }
    return true;
}

json version_json(const ProgramInfo& p) {
    return json{{"crc", p.crc}, {"revision", p.revision}, {"tested", p.tested}};
}

}  // namespace

bool load_library(const fs::path& dir, Library* out, std::string* err) {
    fs::path file = dir / "library.json";
    std::string bytes;
    if (!read_whole(file, &bytes)) {
        set_err(err, fmt(S{151} /* no library in %s: use z… */, path_to_utf8(dir)));
        return false;
    }

    const std::string damaged = fmt(S{152} /* %s is damaged: import a… */, path_to_utf8(file));
    json doc = json::parse(bytes, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (!doc.is_object()) {
        set_err(err, damaged);
        return false;
    }
    uint64_t format = 0;
    if (auto it = doc.find("format"); it != doc.end()) {
        if (!read_integer(*it, UINT64_MAX, &format)) {
            set_err(err, damaged);
            return false;
        }
    }
    Library lib;
    lib.dir = dir;
    if (format != 1 || !read_members(doc, &lib)) {
        set_err(err, damaged);
        return false;
    }
    *out = std::move(lib);
    return true;
}

json to_json(const Library& library) {
    json doc = json::object();
    doc["content_version"] = library.content_version;
    if (!library.disk_sha1.empty())
        doc["disk"] = json{{"origin", library.disk_origin}, {"sha1", library.disk_sha1}};
    doc["format"] = 1;
    if (!library.program.crc.empty()) doc["program"] = version_json(library.program);
    json programs = json::array();
    for (const ProgramInfo& p : library.programs) programs.push_back(version_json(p));
    doc["programs"] = std::move(programs);
    json sound = json::object();
    for (const auto& [key, crc] : library.sound_crc) sound[key] = crc;
    doc["sound"] = std::move(sound);
    return doc;
}

std::string library_text(const Library& library) {
    // Every text here came through the JSON reader or the known tables, so
    // it is valid UTF-8; a stray byte is replaced rather than thrown on.
    return to_json(library).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool save_library(const Library& library, std::string* err) {
    std::string text = library_text(library);
    return write_atomic(library.dir / "library.json", text.data(), text.size(), err);
}

std::string disk_origin_text(const Library& library) {
    if (const KnownDisk* known = find_disk_by_sha1(library.disk_sha1)) return tr(known->message);
    return tr(S{160} /* unknown (not verified) */);
}
