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

// Where a name lies: the real path of its folder (links and ".." resolved
// as far as the folder exists) and the name itself.
fs::path real_place(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    const fs::path name = abs.filename();
    if (name.empty() || name == "." || name == "..") {
        fs::path whole = fs::weakly_canonical(abs, ec);
        return ec ? abs.lexically_normal() : whole;
    }
    fs::path folder = fs::weakly_canonical(abs.parent_path(), ec);
    if (ec) folder = abs.parent_path().lexically_normal();
    return folder / name;
}

struct Place {
    std::vector<fs::path> where;  // the entry, then where its links lead
    bool exists = false;          // the file the entry leads to
    dev_t dev = 0;
    ino_t ino = 0;
};

bool same_id(const Place& p, dev_t dev, ino_t ino) {
    return p.exists && p.dev == dev && p.ino == ino;
}

Place place_of(const std::string& text) {
    Place p;
    const fs::path given = path_from_utf8(text);
    fs::path at = real_place(given);
    p.where.push_back(at);
    // A link (a chain of them, up to the system's own limit) leads
    // somewhere that a writer following it would create or fill.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) break;
        at = real_place(to.is_absolute() ? to : at.parent_path() / to);
        p.where.push_back(at);
    }
    struct stat st {};
    if (::stat(given.c_str(), &st) == 0) {
        p.exists = true;
        p.dev = st.st_dev;
        p.ino = st.st_ino;
    }
    return p;
}

bool same_file(const Place& a, const Place& b) {
    if (a.exists && b.exists && a.dev == b.dev && a.ino == b.ino) return true;
    for (const fs::path& x : a.where)
        for (const fs::path& y : b.where)
            if (x == y) return true;
    return false;
}

bool inside(const fs::path& p, const fs::path& folder) {
    const fs::path rel = p.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

// What a data folder owns: its library and lock, its roms and disk folders
// with everything in them, and the files their entries lead to.
class DataFolder {
  public:
    explicit DataFolder(const std::string& text) {
        const fs::path dir = path_from_utf8(text);
        for (const char* name : {"library.json", kLockFileName}) {
            files_.push_back(real_place(dir / name));
            add_id(dir / name);
        }
        for (const char* name : {"roms", "disk"}) {
            std::error_code ec;
            fs::path real = fs::weakly_canonical(dir / name, ec);
            folders_.push_back(ec ? real_place(dir / name) : real);
            for (fs::recursive_directory_iterator
                     it(dir / name, fs::directory_options::skip_permission_denied, ec),
                 end;
                 !ec && it != end; it.increment(ec))
                add_id(it->path());
        }
    }

    bool owns(const Place& p) const {
        for (const fs::path& w : p.where) {
            for (const fs::path& f : files_)
                if (w == f) return true;
            for (const fs::path& d : folders_)
                if (inside(w, d)) return true;
        }
        for (const auto& [dev, ino] : ids_)
            if (same_id(p, dev, ino)) return true;
        return false;
    }

  private:
    void add_id(const fs::path& p) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) ids_.emplace_back(st.st_dev, st.st_ino);
    }

    std::vector<fs::path> files_, folders_;
    std::vector<std::pair<dev_t, ino_t>> ids_;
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
        if (!in.path.empty()) read.emplace_back(&in, place_of(in.path));
    std::optional<DataFolder> folder;
    if (!data.empty()) folder.emplace(data);
    std::vector<Place> written;
    for (const auto& [option, text] : outputs) {
        const Place out = place_of(*text);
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
