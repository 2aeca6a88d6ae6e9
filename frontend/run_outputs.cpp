// Where an output of the command line would land, against the files the run
// reads and the files its data folder owns.
#include "frontend/run_outputs.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "gamedata/folder_lock.h"
#include "gamedata/paths.h"

namespace fs = std::filesystem;

namespace {

// A file or folder by identity: what every name of it (links, hard links,
// a second mount) leads to.
struct Id {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Id&) const = default;
};

// Links followed; none when nothing is there.
std::optional<Id> id_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return Id{st.st_dev, st.st_ino};
}

// One place a name lands: the folder that holds it, by identity when it
// exists (resolved as the system resolves it, links and ".." alike), and
// the name in it. A folder that is not there yet is known only by its path
// (the real path as far as it exists, the rest as written).
struct Spot {
    std::optional<Id> folder;
    fs::path folder_path;  // as the system will resolve it
    fs::path name;
    fs::path where;  // the folder's real path (as far as it exists) and the name

    bool operator==(const Spot& o) const {
        if (folder && o.folder) return *folder == *o.folder && name == o.name;
        return !folder && !o.folder && where == o.where;
    }
};

Spot spot_of(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    Spot s;
    s.name = abs.filename();
    s.folder_path = abs.parent_path();
    if (s.name.empty() || s.name == "." || s.name == "..") {
        // The entry is a folder by its very name: it lands where it resolves.
        fs::path whole = fs::weakly_canonical(abs, ec);
        if (ec) whole = abs.lexically_normal();
        s.name = whole.filename();
        s.folder_path = whole.parent_path();
    }
    s.folder = id_of(s.folder_path);
    fs::path real = fs::weakly_canonical(s.folder_path, ec);
    s.where = (ec ? s.folder_path.lexically_normal() : real) / s.name;
    return s;
}

struct Place {
    std::vector<Spot> spots;  // the entry, then where its links lead
    std::optional<Id> file;   // what the entry leads to, when it is there
};

Place place_of(const fs::path& given) {
    Place p;
    fs::path at = given;
    p.spots.push_back(spot_of(at));
    // A link (a chain of them, up to the system's own limit) leads
    // somewhere that a writer following it would create or fill.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) break;
        at = to.is_absolute() ? to : at.parent_path() / to;
        p.spots.push_back(spot_of(at));
    }
    p.file = id_of(given);
    return p;
}

bool same_file(const Place& a, const Place& b) {
    if (a.file && b.file && *a.file == *b.file) return true;
    for (const Spot& x : a.spots)
        for (const Spot& y : b.spots)
            if (x == y) return true;
    return false;
}

bool inside(const fs::path& p, const fs::path& folder) {
    const fs::path rel = p.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

// What a data folder owns: its library and lock, its roms, programs and
// disk folders with everything in and below them (also where their links
// lead), by identity, so that a second way to the folder (a link, a
// second mount) reaches the same files.
class DataFolder {
  public:
    explicit DataFolder(const std::string& text) {
        const fs::path dir = path_from_utf8(text);
        for (const char* name : {"library.json", kLockFileName}) files_.push_back(place_of(dir / name));
        for (const fs::path& sub : {dir / "roms", dir / "roms" / "programs", dir / "disk"}) {
            std::error_code ec;
            fs::path real = fs::weakly_canonical(sub, ec);
            paths_.push_back(ec ? sub.lexically_normal() : real);
            add_id(sub, &folders_);
            for (fs::recursive_directory_iterator it(sub, fs::directory_options::skip_permission_denied, ec),
                 end;
                 !ec && it != end; it.increment(ec)) {
                std::error_code kind;
                add_id(it->path(), fs::is_directory(it->path(), kind) ? &folders_ : &ids_);
            }
        }
    }

    bool owns(const Place& p) const {
        for (const Place& f : files_)
            if (same_file(p, f)) return true;
        if (p.file && (listed(*p.file, ids_) || listed(*p.file, folders_))) return true;
        for (const Spot& s : p.spots) {
            if (s.folder ? below_owned(s.folder_path) : inside_owned(s.where)) return true;
        }
        return false;
    }

  private:
    static void add_id(const fs::path& p, std::vector<Id>* to) {
        if (auto id = id_of(p)) to->push_back(*id);
    }
    static bool listed(const Id& id, const std::vector<Id>& ids) {
        for (const Id& x : ids)
            if (x == id) return true;
        return false;
    }
    // The folder, or one that holds it, is one of the owned folders.
    bool below_owned(const fs::path& folder) const {
        std::error_code ec;
        fs::path at = fs::canonical(folder, ec);
        if (ec) return false;
        for (;;) {
            if (auto id = id_of(at); id && listed(*id, folders_)) return true;
            if (at == at.parent_path()) return false;
            at = at.parent_path();
        }
    }
    bool inside_owned(const fs::path& where) const {
        for (const fs::path& d : paths_)
            if (inside(where, d)) return true;
        return false;
    }

    std::vector<Place> files_;
    std::vector<fs::path> paths_;  // the owned folders' real paths, for names not there yet
    std::vector<Id> folders_, ids_;
};

}  // namespace

std::string output_refusal(const Options& opts, const std::vector<RunInput>& inputs,
                           const std::string& data) {
    std::vector<std::pair<const char*, const std::string*>> outputs;
    if (!opts.record.empty()) outputs.emplace_back("--record", &opts.record);
    if (!opts.wav.empty()) outputs.emplace_back("--wav", &opts.wav);
    if (opts.screenshot_frame >= 0 && !opts.screenshot.empty())
        outputs.emplace_back("--screenshot", &opts.screenshot);
    if (opts.save_at_frame >= 0 && !opts.save_at.empty()) outputs.emplace_back("--save-at", &opts.save_at);
    if (outputs.empty()) return "";

    std::vector<std::pair<const RunInput*, Place>> read;
    for (const RunInput& in : inputs)
        if (!in.path.empty()) read.emplace_back(&in, place_of(path_from_utf8(in.path)));
    std::optional<DataFolder> folder;
    if (!data.empty()) folder.emplace(data);
    std::vector<Place> written;
    for (const auto& [option, text] : outputs) {
        const Place out = place_of(path_from_utf8(*text));
        const std::string head = std::string(option) + ": no se escribe en " + *text + ": ";
        for (const auto& [in, place] : read) {
            if (in->load && std::string(option) == "--save-at") continue;
            if (same_file(out, place)) return head + "es " + in->what;
        }
        if (folder && folder->owns(out)) return head + "es de la carpeta de datos " + data;
        for (size_t i = 0; i < written.size(); ++i)
            if (same_file(out, written[i])) return head + "es también la salida de " + outputs[i].first;
        written.push_back(out);
    }
    return "";
}
