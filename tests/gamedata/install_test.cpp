// Whole installs into data folders from fixture trees: ROMs forged to carry
// the known CRC-32s, full-size raw, "AG" and CHD disk images, zips made by
// Python's zipfile; results checked with cmp, sha1sum and Python's json.
#include "gamedata/install.h"

#include <gtest/gtest.h>

#include <set>

#include "gamedata/chd.h"
#include "gamedata/disk_journal.h"
#include "gamedata/folder_recovery.h"
#include "gamedata/known.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/stop_request.h"
#include "tests/common/file_size_limit.h"
#include "tests/common/small_fs.h"
#include "tests/common/test_files.h"
#include "tests/gamedata/install_fixtures.h"

namespace fs = std::filesystem;
using fx::q;

namespace {

const KnownRom& rom_of(uint32_t crc) {
    return *find_rom_by_crc(crc);
}

constexpr uint32_t kL15d = 0x7b65ca3d, kL14 = 0xafedb75f, kL13 = 0x65f7ea31;

// The source files of the installs, made once per test in its own folder.
struct Tree {
    fs::path root;
    std::map<uint32_t, fs::path> roms;  // by CRC-32

    explicit Tree(const std::string& name) : root(fx::fresh_dir(name)) {}
    ~Tree() { fs::remove_all(root); }

    fs::path rom(uint32_t crc) {
        auto it = roms.find(crc);
        if (it != roms.end()) return it->second;
        fs::path p = root / "src" / (rom_of(crc).set_file + std::string(".bin"));
        fx::write_file(p, fx::forged_rom(crc, crc));
        return roms[crc] = p;
    }
    fs::path disk(const std::string& name, const std::string& head, const std::string& prefix = "") {
        fs::path p = root / "src" / name;
        fx::write_disk(p, head, fx::kDisk, prefix);
        return p;
    }
};

Found plain(const fs::path& p) {
    return {path_to_utf8(p), p, ""};
}
Found in_zip(const fs::path& zip, const std::string& entry) {
    return {path_to_utf8(zip.filename()) + " \xe2\x80\xba " + entry, zip, entry};
}

RomHit hit(uint32_t crc, Found f) {
    return {&rom_of(crc), std::move(f)};
}

// What a scan of a set of plain files would give: `active` first in
// `programs`, the others after it.
ScanResult roms_scan(Tree& t, std::optional<uint32_t> active, std::vector<uint32_t> others = {},
                     bool sound = true) {
    ScanResult r;
    if (active) {
        r.active = hit(*active, plain(t.rom(*active)));
        r.programs.push_back(*r.active);
    }
    for (uint32_t crc : others) r.programs.push_back(hit(crc, plain(t.rom(crc))));
    if (sound) {
        for (const KnownRom& k : kRoms)
            if (k.part != Part::u98) r.sound[k.part] = hit(k.crc, plain(t.rom(k.crc)));
    }
    return r;
}

DiskHit raw_hit(const fs::path& p, DiskHit::Kind kind = DiskHit::raw, uint64_t offset = 0) {
    DiskHit h;
    h.kind = kind;
    h.found = plain(p);
    h.offset = offset;
    return h;
}

// A scan that found only the raw disk image at `p`.
ScanResult disk_scan(const fs::path& p) {
    ScanResult s;
    s.disk = raw_hit(p);
    return s;
}

struct Progress {
    std::vector<std::pair<std::string, double>> calls;
    InstallProgress fn() {
        return [this](const std::string& stage, double f) { calls.emplace_back(stage, f); };
    }
};

bool same_file(const fs::path& a, const fs::path& b) {
    return fx::run("cmp -s " + q(a) + " " + q(b)).code == 0;
}

std::string sha1sum(const fs::path& p) {
    return fx::run("sha1sum " + q(p)).out.substr(0, 40);
}

// Every file under `dir` with its SHA-1, and every folder.
std::map<std::string, std::string> listing(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        out[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? sha1sum(e.path()) : "dir";
    return out;
}

std::vector<std::string> tmp_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        if (n.size() > 4 && n.substr(n.size() - 4) == ".tmp") out.push_back(e.path().string());
    }
    return out;
}

std::string py_json(const fs::path& file, const std::string& expr) {
    return fx::run("python3 -c \"import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); print(" +
                   expr + ")\" " + q(file))
        .out;
}

const std::string kTitle = std::string("Zorvath Rampart\n\nL1.5d") + '\0';

}  // namespace

TEST(Install, WholeSetFromPlainFilesTwice) {
    Tree t("install_whole");
    ScanResult scan = roms_scan(t, kL15d, {kL14});
    scan.disk = raw_hit(t.disk("zv.raw", kTitle));
    fs::path dir = t.root / "data";

    Progress progress;
    Library lib;
    std::string err;
    ASSERT_TRUE(install(scan, dir, &lib, &err, progress.fn())) << err;
    // The ROMs as one step; the disk (read, hashed, written) in small steps
    // up to 1, so that a progress bar keeps moving through the long part.
    ASSERT_GE(progress.calls.size(), 5u);
    EXPECT_EQ(std::vector(progress.calls.begin(), progress.calls.begin() + 3),
              (std::vector<std::pair<std::string, double>>{{"roms", 0.0}, {"roms", 1.0}, {"disco", 0.0}}));
    EXPECT_EQ(progress.calls.back(), (std::pair<std::string, double>{"disco", 1.0}));
    for (size_t i = 3; i < progress.calls.size(); ++i) {
        EXPECT_EQ(progress.calls[i].first, "disco");
        EXPECT_GE(progress.calls[i].second, progress.calls[i - 1].second) << i;
        EXPECT_LE(progress.calls[i].second - progress.calls[i - 1].second, 0.05) << i;
    }
    EXPECT_TRUE(lib.complete());
    EXPECT_EQ(lib.dir, dir);
    for (const char* sub : {"roms", "roms/programs", "disk", "config", "saves"})
        EXPECT_TRUE(fs::is_directory(dir / sub));
    EXPECT_TRUE(same_file(dir / "roms" / "u98.bin", t.rom(kL15d)));
    EXPECT_TRUE(same_file(dir / "roms" / "programs" / "7b65ca3d.bin", t.rom(kL15d)));
    EXPECT_TRUE(same_file(dir / "roms" / "programs" / "afedb75f.bin", t.rom(kL14)));
    for (const KnownRom& k : kRoms)
        if (k.part != Part::u98) {
            EXPECT_TRUE(same_file(dir / "roms" / part_file(k.part), t.rom(k.crc))) << k.set_file;
        }
    EXPECT_TRUE(same_file(dir / "disk" / "zv.raw", scan.disk->found.path));
    EXPECT_EQ(lib.disk_sha1, sha1sum(scan.disk->found.path));
    EXPECT_EQ(lib.disk_origin, "");
    EXPECT_TRUE(tmp_files(dir).empty());

    // The file, as Python reads it.
    fs::path json = dir / "library.json";
    EXPECT_EQ(
        py_json(json, "d['format'], d['content_version'], d['program'], [p['crc'] for p in d['programs']]"),
        "1 1 {'crc': '7b65ca3d', 'revision': 'L1.5d', 'tested': True} ['7b65ca3d', 'afedb75f']\n");
    EXPECT_EQ(
        py_json(json,
                "sorted(d['sound'].items()) == sorted({'u10':'b6cc155f','u11':'0b5e05df','u12':'d05ce6ad',"
                "'u13':'7d0954ea','u33':'8bbe4f0c','u34':'b2e73603','u35':'0aaef4fc','u36':'0577bb60'}"
                ".items()), d['disk']['sha1']"),
        "True " + lib.disk_sha1 + "\n");
    EXPECT_EQ(fx::read_text(json), library_text(lib));

    // Again: the same folder, no duplicate versions.
    auto before = listing(dir);
    Library again;
    ASSERT_TRUE(install(scan, dir, &again, &err, nullptr)) << err;
    EXPECT_EQ(listing(dir), before);
    EXPECT_EQ(again.programs.size(), 2u);
}

TEST(Install, AgImageZipOfRomsAndChds) {
    Tree t("install_sources");
    fs::path raw = t.disk("zv.raw", kTitle);
    const std::string header = "AG 419 13 47\n";
    fs::path ag = t.disk("zv.img", kTitle, header);
    fs::path chd = t.root / "src" / "zorva.chd";
    ASSERT_EQ(fx::run("python3 " + q(fs::path(ZV_SOURCE_DIR) / "tests/gamedata/install_chd.py") + " " +
                      q(raw) + " " + q(chd))
                  .code,
              0);
    // One zip with the ROMs (deflated, under a folder) and the CHD.
    fs::path zip = t.root / "src" / "zorva.zip";
    std::string py = "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
    ScanResult from_zip;
    for (const KnownRom& k : kRoms) {
        if (k.crc != kL15d && k.part == Part::u98) continue;
        std::string entry = std::string("zorva/") + k.set_file;
        py += "z.write(" + q(t.rom(k.crc).string()) + ", " + q(entry) + ")\n";
        RomHit h = hit(k.crc, in_zip(zip, entry));
        if (k.part == Part::u98) {
            from_zip.active = h;
            from_zip.programs.push_back(h);
        } else {
            from_zip.sound[k.part] = h;
        }
    }
    py += "z.write(" + q(chd.string()) + ", 'zorva.chd')\nz.close()\n";
    fx::write_file(t.root / "mkzip.py", py);
    ASSERT_EQ(fx::run("python3 " + q(t.root / "mkzip.py") + " " + q(zip)).code, 0);

    // ROMs from the zip, the disk from the "AG" image: the header line
    // never reaches zv.raw.
    from_zip.disk = raw_hit(ag, DiskHit::headed, header.size());
    fs::path dir = t.root / "data";
    Library lib;
    std::string err;
    ASSERT_TRUE(install(from_zip, dir, &lib, &err, nullptr)) << err;
    EXPECT_TRUE(lib.complete());
    EXPECT_TRUE(same_file(dir / "roms" / "u98.bin", t.rom(kL15d)));
    EXPECT_TRUE(same_file(dir / "roms" / "u36.bin", t.rom(0x0577bb60)));
    EXPECT_EQ(fx::run("tail -c +" + std::to_string(header.size() + 1) + " " + q(ag) + " | cmp - " +
                      q(dir / "disk" / "zv.raw") + " && echo same")
                  .out,
              "same\n");
    const std::string sha = sha1sum(raw);
    EXPECT_EQ(lib.disk_sha1, sha);

    // A plain CHD and the CHD inside the zip give the same image; the zipped
    // one leaves no temporary file.
    for (bool zipped : {false, true}) {
        SCOPED_TRACE(zipped);
        ScanResult s;
        DiskHit h;
        h.kind = DiskHit::chd;
        h.found = zipped ? in_zip(zip, "zorva.chd") : plain(chd);
        h.sha1 = sha;
        s.disk = h;
        fs::path d2 = t.root / (zipped ? "data_zipped" : "data_chd");
        Progress progress;
        ASSERT_TRUE(install(s, d2, &lib, &err, progress.fn())) << err;
        EXPECT_TRUE(same_file(d2 / "disk" / "zv.raw", raw));
        EXPECT_EQ(lib.disk_sha1, sha);
        EXPECT_FALSE(fs::exists(d2 / "disk" / "import.chd.tmp"));
        ASSERT_GE(progress.calls.size(), 4u);
        EXPECT_EQ(progress.calls[2], (std::pair<std::string, double>{"disco", 0.0}));
        EXPECT_EQ(progress.calls.back(), (std::pair<std::string, double>{"disco", 1.0}));
        EXPECT_TRUE(tmp_files(d2).empty());
        fs::remove_all(d2);
    }

    // A zip that no longer holds the entry, and a damaged zipped CHD.
    ScanResult gone;
    gone.disk = DiskHit{DiskHit::chd, in_zip(zip, "other.chd"), 0, sha, nullptr};
    err.clear();
    EXPECT_FALSE(install(gone, t.root / "data_gone", &lib, &err, nullptr));
    EXPECT_EQ(err, fmt(S{148}, gone.disk->found.name));
    EXPECT_FALSE(fs::exists(t.root / "data_gone" / "disk" / "import.chd.tmp"));

    fs::path bad = t.root / "src" / "bad.zip";
    std::string cut = fx::read_text(chd).substr(0, 4096 + 124);
    fx::write_file(t.root / "src" / "cut.chd", cut);
    ASSERT_EQ(fx::run("cd " + q(t.root / "src") +
                      " && python3 -c \"import zipfile; z=zipfile.ZipFile('bad.zip','w'); "
                      "z.write('cut.chd','zorva.chd'); z.close()\"")
                  .code,
              0);
    ScanResult damaged;
    damaged.disk = DiskHit{DiskHit::chd, in_zip(bad, "zorva.chd"), 0, sha, nullptr};
    EXPECT_FALSE(install(damaged, t.root / "data_bad", &lib, &err, nullptr));
    EXPECT_EQ(err.rfind(damaged.disk->found.name + ": ", 0), 0u) << err;
    EXPECT_FALSE(fs::exists(t.root / "data_bad" / "disk" / "import.chd.tmp"));
    EXPECT_FALSE(fs::exists(t.root / "data_bad" / "disk" / "zv.raw"));
}

TEST(Install, ReplacedProgramIsKeptAndListedFirst) {
    Tree t("install_versions");
    fs::path dir = t.root / "data";
    Library lib;
    std::string err;
    ASSERT_TRUE(install(roms_scan(t, kL14, {}, false), dir, &lib, &err, nullptr)) << err;
    // Only roms/u98.bin holds L1.4 now: its stored copy must be rebuilt.
    fs::remove(dir / "roms" / "programs" / "afedb75f.bin");
    ASSERT_TRUE(install(roms_scan(t, kL15d, {}, false), dir, &lib, &err, nullptr)) << err;
    EXPECT_TRUE(same_file(dir / "roms" / "programs" / "afedb75f.bin", t.rom(kL14)));
    EXPECT_TRUE(same_file(dir / "roms" / "u98.bin", t.rom(kL15d)));
    ASSERT_EQ(lib.programs.size(), 2u);
    EXPECT_EQ(lib.programs[0].crc, "afedb75f");
    EXPECT_EQ(lib.programs[1].crc, "7b65ca3d");
    EXPECT_EQ(lib.program.revision, "L1.5d");
    EXPECT_TRUE(lib.program.tested);
    EXPECT_TRUE(lib.sound_crc.empty());
    EXPECT_TRUE(lib.disk_sha1.empty());

    // roms/u98.bin missing although a version is recorded: nothing is kept,
    // the install goes on.
    fs::remove(dir / "roms" / "u98.bin");
    fs::remove(dir / "roms" / "programs" / "7b65ca3d.bin");
    ASSERT_TRUE(install(roms_scan(t, kL13, {}, false), dir, &lib, &err, nullptr)) << err;
    EXPECT_FALSE(fs::exists(dir / "roms" / "programs" / "7b65ca3d.bin"));
    EXPECT_TRUE(same_file(dir / "roms" / "u98.bin", t.rom(kL13)));
    EXPECT_EQ(lib.programs.size(), 3u);

    // The kept copy goes through a temporary file: when it cannot be
    // written (here past a file-size limit, its install's first write), no
    // partial copy blocks the next try and no temporary file is left.
    fs::remove(dir / "roms" / "programs" / "65f7ea31.bin");
    ScanResult only_active;
    only_active.active = hit(kL14, plain(t.rom(kL14)));
    {
        test_files::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(install(only_active, dir, &lib, &err, nullptr));
    }
    EXPECT_EQ(err, "no se pudo escribir " + (dir / "roms" / "programs" / "65f7ea31.bin").string() +
                       ": archivo demasiado grande");
    EXPECT_FALSE(fs::exists(dir / "roms" / "programs" / "65f7ea31.bin"));
    EXPECT_TRUE(test_files::temporaries(dir / "roms" / "programs").empty());
    EXPECT_TRUE(same_file(dir / "roms" / "u98.bin", t.rom(kL13)));
    ASSERT_TRUE(install(roms_scan(t, kL14, {}, false), dir, &lib, &err, nullptr)) << err;
    EXPECT_TRUE(same_file(dir / "roms" / "programs" / "65f7ea31.bin", t.rom(kL13)));
}

TEST(Install, OverlayMovesAsideOnlyForAnotherDisk) {
    Tree t("install_overlay");
    fs::path a = t.disk("a.raw", kTitle);
    fs::path b = t.disk("b.raw", "Zorvath Rampart, otra copia");
    fs::path dir = t.root / "data";
    fs::path ovl = dir / "disk" / "zv.ovl", bak = dir / "disk" / "zv.ovl.bak";
    Library lib;
    std::string err;
    // Nothing says which disk an overlay was written on (no library, no
    // image): it is set aside, untagged, never laid over the new disk.
    fx::write_file(ovl, std::string("ZV1OVL01 stray"));
    ASSERT_TRUE(install(disk_scan(a), dir, &lib, &err, nullptr)) << err;
    EXPECT_FALSE(fs::exists(ovl));
    EXPECT_EQ(fx::read_text(bak), "ZV1OVL01 stray");
    EXPECT_FALSE(fs::exists(set_aside_tag(bak)));
    fs::remove(bak);
    // library.json lost: the installed image tells whose overlay it is. The
    // same disk keeps it; another one sets it aside tagged with the image's
    // disk, which gets it back when it returns.
    const std::string sha_a = lib.disk_sha1;
    fx::write_file(ovl, std::string("ZV1OVL01 first"));
    fs::remove(dir / "library.json");
    ASSERT_TRUE(install(disk_scan(a), dir, &lib, &err, nullptr)) << err;
    EXPECT_EQ(fx::read_text(ovl), "ZV1OVL01 first");
    fs::remove(dir / "library.json");
    ASSERT_TRUE(install(disk_scan(b), dir, &lib, &err, nullptr)) << err;
    EXPECT_FALSE(fs::exists(ovl));
    EXPECT_EQ(fx::read_text(bak), "ZV1OVL01 first");
    EXPECT_EQ(fx::read_text(set_aside_tag(bak)), sha_a + "\n");
    ASSERT_TRUE(install(disk_scan(a), dir, &lib, &err, nullptr)) << err;
    EXPECT_EQ(fx::read_text(ovl), "ZV1OVL01 first");
    EXPECT_FALSE(fs::exists(bak));
    // The same disk again: it stays.
    ASSERT_TRUE(install(disk_scan(a), dir, &lib, &err, nullptr)) << err;
    EXPECT_EQ(fx::read_text(ovl), "ZV1OVL01 first");
    // Another disk: moved aside under a free name, never over an older one.
    fx::write_file(bak, std::string("older"));
    ASSERT_TRUE(install(disk_scan(b), dir, &lib, &err, nullptr)) << err;
    EXPECT_FALSE(fs::exists(ovl));
    EXPECT_EQ(fx::read_text(bak), "older");
    EXPECT_EQ(fx::read_text(dir / "disk" / "zv.ovl.1.bak"), "ZV1OVL01 first");
    EXPECT_TRUE(same_file(dir / "disk" / "zv.raw", b));
    EXPECT_FALSE(fs::exists(dir / "disk" / "install.pending"));

    // When the overlay cannot be moved aside, the old disk stays installed
    // with its overlay: the new image is not written.
    fx::write_file(ovl, std::string("ZV1OVL01 second"));
    g_install_step = [](const char* step) { return std::string(step) != "set overlay aside"; };
    EXPECT_FALSE(install(disk_scan(a), dir, &lib, &err, nullptr));
    g_install_step = nullptr;
    EXPECT_EQ(err.rfind(fmt(S{157}, path_to_utf8(ovl)) + ": ", 0), 0u) << err;
    EXPECT_FALSE(fs::exists(dir / "disk" / "install.pending"));
    EXPECT_TRUE(same_file(dir / "disk" / "zv.raw", b));
    EXPECT_EQ(fx::read_text(ovl), "ZV1OVL01 second");
    Library now;
    ASSERT_TRUE(load_library(dir, &now, &err));
    EXPECT_EQ(now.disk_sha1, sha1sum(b));
    EXPECT_TRUE(tmp_files(dir).empty());

    // An install record this program did not write (damaged, or naming a
    // set-aside place outside disk/) is dropped at the next start and
    // nothing else moves.
    for (const std::string& record : std::vector<std::string>{
             "{\"sha1\": \"12\"",
             "{\"origin\": \"\", \"set_aside\": \"../../x\", \"sha1\": \"" + sha1sum(b) + "\"}"}) {
        fx::write_file(disk_journal_path(dir), record);
        EXPECT_TRUE(resume_disk_install(dir, &err)) << err;
        EXPECT_FALSE(fs::exists(disk_journal_path(dir))) << record;
        EXPECT_TRUE(same_file(dir / "disk" / "zv.raw", b)) << record;
        EXPECT_EQ(fx::read_text(ovl), "ZV1OVL01 second") << record;
        EXPECT_EQ(fx::read_text(bak), "older") << record;
        EXPECT_FALSE(fs::exists(t.root / "x")) << record;
        ASSERT_TRUE(load_library(dir, &now, &err));
        EXPECT_EQ(now.disk_sha1, sha1sum(b)) << record;
    }
}

namespace {

// Stands for the process being killed just before a step of the disk phase.
struct Killed {};
std::string g_kill_at;
bool kill_at_step(const char* step) {
    if (g_kill_at == step) throw Killed{};
    return true;
}
bool fail_at_step(const char* step) {
    return g_kill_at != step;
}

// A data folder `dir` with the disk image `image` installed and played:
// its overlay holds "ZV1OVL01 A's writes". Gives the disk's SHA-1.
std::string played_disk(const fs::path& image, const fs::path& dir) {
    Library lib;
    std::string err;
    EXPECT_TRUE(install(disk_scan(image), dir, &lib, &err, nullptr)) << err;
    fx::write_file(dir / "disk" / "zv.ovl", std::string("ZV1OVL01 A's writes"));
    return lib.disk_sha1;
}

// Every overlay file in disk/ (zv.ovl and the ones set aside) by its contents.
std::multiset<std::string> overlays(const fs::path& dir) {
    std::multiset<std::string> out;
    for (auto& e : fs::directory_iterator(dir / "disk")) {
        std::string n = e.path().filename().string();
        if (n == "zv.ovl" || (n.rfind("zv.ovl.", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".bak"))
            out.insert(fx::read_text(e.path()));
    }
    return out;
}

}  // namespace

// A disk install stopped at each step that changes the folder, by a kill or
// by a failing rename, then followed by a game start or another import:
// the folder is the old state (old image, its library record, its overlay
// in place) or the new one (new image recorded, the old overlay set aside),
// and no overlay is ever lost, also after a game run and a further import.
TEST(Install, KilledOrFailedDiskInstallEndsOldOrNew) {
    Tree t("install_killed");
    fs::path a = t.disk("a.raw", kTitle);
    fs::path b = t.disk("b.raw", "Zorvath Rampart, otra copia");
    // Disk A installed, played (zv.ovl) and an overlay of an earlier disk
    // set aside; later folders share its image file (it is only ever
    // replaced by a rename, never written in place).
    fs::path base = t.root / "base";
    Library lib;
    std::string err;
    const std::string sha_a = played_disk(a, base);
    fx::write_file(base / "disk" / "zv.ovl.bak", std::string("ZV1OVL01 older"));
    const std::multiset<std::string> kept = overlays(base);

    struct Case {
        const char* step;
        bool kill;  // else the step fails
        bool new_state;
        bool by_game_start;  // recovered by a game start, else by the next import
    };
    const Case cases[] = {
        {"write image", true, false, true},        {"write journal", true, false, false},
        {"set overlay aside", true, false, true},  {"replace image", true, false, false},
        {"save library", true, true, true},        {"remove journal", true, true, false},
        {"set overlay aside", false, false, true}, {"replace image", false, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.kill ? " killed" : " failed") +
                     (c.by_game_start ? ", then a game start" : ", then an import"));
        fs::path dir = t.root / ("data" + std::to_string(n++));
        fs::create_directories(dir / "disk");
        fs::copy(base / "library.json", dir / "library.json");
        fs::create_hard_link(base / "disk" / "zv.raw", dir / "disk" / "zv.raw");
        for (const char* f : {"zv.ovl", "zv.ovl.bak"}) fs::copy(base / "disk" / f, dir / "disk" / f);

        g_kill_at = c.step;
        g_install_step = c.kill ? kill_at_step : fail_at_step;
        bool threw = false;
        try {
            EXPECT_FALSE(install(disk_scan(b), dir, &lib, &err, nullptr));
        } catch (const Killed&) {
            threw = true;
        }
        g_install_step = nullptr;
        EXPECT_EQ(threw, c.kill);
        EXPECT_EQ(overlays(dir), kept);

        // What starts next finishes or undoes it.
        if (c.by_game_start) {
            ASSERT_TRUE(resume_disk_install(dir, &err)) << err;
        } else {
            ScanResult roms_only = roms_scan(t, kL15d, {}, false);
            ASSERT_TRUE(install(roms_only, dir, &lib, &err, nullptr)) << err;
        }
        Library now;
        ASSERT_TRUE(load_library(dir, &now, &err)) << err;
        EXPECT_FALSE(fs::exists(dir / "disk" / "install.pending"));
        EXPECT_EQ(overlays(dir), kept);
        if (c.new_state) {
            EXPECT_NE(now.disk_sha1, sha_a);
            EXPECT_EQ(fx::read_text(dir / "disk" / "zv.raw").substr(0, 27), "Zorvath Rampart, otra copia");
            EXPECT_FALSE(fs::exists(dir / "disk" / "zv.ovl"));
        } else {
            EXPECT_EQ(now.disk_sha1, sha_a);
            EXPECT_TRUE(fs::equivalent(dir / "disk" / "zv.raw", base / "disk" / "zv.raw"));
            EXPECT_EQ(fx::read_text(dir / "disk" / "zv.ovl"), "ZV1OVL01 A's writes");
            EXPECT_FALSE(fs::exists(dir / "disk" / "zv.raw.tmp"));
        }
        if (c.step == std::string("replace image") && c.kill) {
            // A game run writes its overlay, and the disk is imported again:
            // every overlay is still there.
            fx::write_file(dir / "disk" / "zv.ovl", std::string("ZV1OVL01 A's writes, more"));
            ASSERT_TRUE(install(disk_scan(b), dir, &lib, &err, nullptr)) << err;
            std::multiset<std::string> now_kept = overlays(dir);
            EXPECT_EQ(now_kept.count("ZV1OVL01 A's writes, more"), 1u);
            EXPECT_EQ(now_kept.count("ZV1OVL01 older"), 1u);
        }
        fs::remove_all(dir);
    }
}

// Going back to a disk brings its writes back: importing B sets A's
// overlay aside with A's SHA-1 beside it, importing A again makes it
// disk/zv.ovl once more and sets B's aside; no overlay is ever removed and
// none piles up. A kill just before an overlay comes back is finished by
// the next start.
TEST(Install, DiskThatComesBackGetsItsOverlayBack) {
    Tree t("install_back");
    fs::path a = t.disk("a.raw", kTitle);
    fs::path b = t.disk("b.raw", "Zorvath Rampart, otra copia");
    fs::path dir = t.root / "data";
    fs::path ovl = dir / "disk" / "zv.ovl", bak = dir / "disk" / "zv.ovl.bak";
    Library lib;
    std::string err;
    ASSERT_TRUE(install(disk_scan(a), dir, &lib, &err, nullptr)) << err;
    fx::write_file(ovl, std::string("ZV1OVL01 A's writes"));
    ASSERT_TRUE(install(disk_scan(b), dir, &lib, &err, nullptr)) << err;
    EXPECT_FALSE(fs::exists(ovl));
    EXPECT_EQ(fx::read_text(bak), "ZV1OVL01 A's writes");
    EXPECT_EQ(fx::read_text(dir / "disk" / "zv.ovl.bak.sha1"), sha1sum(a) + "\n");
    fx::write_file(ovl, std::string("ZV1OVL01 B's writes"));

    ASSERT_TRUE(install(disk_scan(a), dir, &lib, &err, nullptr)) << err;
    EXPECT_EQ(fx::read_text(ovl), "ZV1OVL01 A's writes");
    EXPECT_EQ(fx::read_text(dir / "disk" / "zv.ovl.1.bak"), "ZV1OVL01 B's writes");
    EXPECT_EQ(fx::read_text(dir / "disk" / "zv.ovl.1.bak.sha1"), sha1sum(b) + "\n");
    EXPECT_FALSE(fs::exists(bak));
    EXPECT_FALSE(fs::exists(dir / "disk" / "zv.ovl.bak.sha1")) << "no tag without its overlay";
    const std::multiset<std::string> both = {"ZV1OVL01 A's writes", "ZV1OVL01 B's writes"};
    EXPECT_EQ(overlays(dir), both);

    // B again, killed after the library records it and before B's overlay
    // is back: the next game start brings it back.
    g_kill_at = "bring overlay back";
    g_install_step = kill_at_step;
    EXPECT_THROW(install(disk_scan(b), dir, &lib, &err, nullptr), Killed);
    g_install_step = nullptr;
    EXPECT_FALSE(fs::exists(ovl));
    ASSERT_TRUE(recover_folder(dir, &err)) << err;
    EXPECT_EQ(fx::read_text(ovl), "ZV1OVL01 B's writes");
    EXPECT_EQ(fx::read_text(bak), "ZV1OVL01 A's writes");
    EXPECT_EQ(fx::read_text(dir / "disk" / "zv.ovl.bak.sha1"), sha1sum(a) + "\n");
    EXPECT_FALSE(fs::exists(dir / "disk" / "zv.ovl.1.bak.sha1")) << "no tag without its overlay";
    EXPECT_EQ(overlays(dir), both);
    Library now;
    ASSERT_TRUE(load_library(dir, &now, &err)) << err;
    EXPECT_EQ(now.disk_sha1, sha1sum(b));
}

// A library.json that cannot be read is kept under a free ".bad" name, with
// a line naming both files, and the install starts from an empty library.
TEST(Install, DamagedLibraryIsKeptAside) {
    Tree t("install_bad_library");
    fs::path dir = t.root / "data";
    fs::create_directories(dir);
    const std::string damaged = "{\"format\": 1, \"program\": {\"crc\": \"7b65ca3d\"}, \"disk\": ";
    fx::write_file(dir / "library.json", damaged);
    fx::write_file(dir / "library.json.bad", std::string("an older damaged one"));
    fx::write_disk(dir / "disk" / "zv.raw", kTitle);
    Library lib;
    std::string err;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(install(roms_scan(t, kL14, {}, false), dir, &lib, &err, nullptr)) << err;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "[library] " + path_to_utf8(dir / "library.json") + " está dañado; se apartó como " +
                        path_to_utf8(dir / "library.json.1.bad") + " y se empieza una biblioteca nueva\n");
    EXPECT_EQ(fx::read_text(dir / "library.json.1.bad"), damaged);
    EXPECT_EQ(fx::read_text(dir / "library.json.bad"), "an older damaged one");
    Library now;
    ASSERT_TRUE(load_library(dir, &now, &err)) << err;
    EXPECT_EQ(now.program.crc, "afedb75f");
    ASSERT_EQ(now.programs.size(), 1u);
    // The installed image is recorded again from the folder: a different
    // disk still sets the overlay aside.
    EXPECT_EQ(now.disk_sha1, sha1sum(dir / "disk" / "zv.raw"));

    // A readable library is read, not moved.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(install(roms_scan(t, kL15d, {}, false), dir, &lib, &err, nullptr)) << err;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(dir / "library.json.2.bad"));
    EXPECT_EQ(lib.programs.size(), 2u);
}

// A disk that does not fit: the write of the new image fails, and the old
// image, its overlay (the player's disk writes), the overlay moved aside
// earlier and library.json stay exactly as they were.
TEST(Install, FullDiskKeepsImageOverlayAndLibrary) {
    Tree t("install_full");
    fs::path b = t.disk("b.raw", "Zorvath Rampart, otra copia");
    test_files::SmallFs small(t.root / "data", 4 << 20);
    if (!small.mounted()) GTEST_SKIP() << small.why();
    fs::path dir = small.dir();
    Library old;
    old.dir = dir;
    old.disk_sha1 = std::string(40, 'a');  // another disk than b
    std::string err;
    ASSERT_TRUE(save_library(old, &err)) << err;
    fx::write_file(dir / "disk" / "zv.raw", std::string("the old image"));
    fx::write_file(dir / "disk" / "zv.ovl", std::string("ZV1OVL01 the player's sectors"));
    fx::write_file(dir / "disk" / "zv.ovl.bak", std::string("ZV1OVL01 older"));
    auto before = listing(dir);

    ScanResult scan;
    scan.disk = raw_hit(b);
    Library lib;
    EXPECT_FALSE(install(scan, dir, &lib, &err, nullptr));
    EXPECT_EQ(err, fmt(S{145}, path_to_utf8(dir / "disk" / "zv.raw")) + ": " + system_text(ENOSPC)) << err;
    auto after = listing(dir);
    for (const char* f : {"library.json", "disk/zv.raw", "disk/zv.ovl", "disk/zv.ovl.bak"})
        EXPECT_EQ(after[f], before[f]) << f;
    EXPECT_TRUE(tmp_files(dir).empty());
}

// A zipped CHD whose entry says it is larger than any CHD of the game's
// disk: refused before a byte is written, with a message, and no temporary
// file left (a small zip must not fill the data disk).
TEST(Install, ZippedChdLargerThanAnyDiskIsRefused) {
    Tree t("install_bomb");
    fs::path zip = t.root / "src" / "bomb.zip";
    fs::create_directories(zip.parent_path());
    fx::Result made = fx::run(
        "python3 -c \"import sys,zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "  with z.open('zv.chd', 'w', force_zip64=True) as w:\n"
        "    block = bytes(1 << 20)\n"
        "    for i in range(int(sys.argv[2]) >> 20): w.write(block)\n\" " +
        q(zip) + " " + std::to_string(kChdMaxFileBytes + (1 << 20)));
    ASSERT_EQ(made.code, 0) << made.err;
    ASSERT_LT(fs::file_size(zip), 2u << 20);
    ScanResult scan;
    DiskHit h;
    h.kind = DiskHit::chd;
    h.found = in_zip(zip, "zv.chd");
    scan.disk = h;
    fs::path dir = t.root / "data";
    Library lib;
    std::string err;
    EXPECT_FALSE(install(scan, dir, &lib, &err, nullptr));
    EXPECT_NE(err.find("zv.chd: demasiado grande para extraerlo ("), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "disk" / "import.chd.tmp"));
    EXPECT_FALSE(fs::exists(dir / "disk" / "zv.raw"));
}

TEST(Install, FailuresKeepWhatWasWrittenAndLeaveNoTemporaryFile) {
    Tree t("install_failures");
    Library lib;
    lib.disk_sha1 = "untouched";
    std::string err;

    // Nothing recognised: nothing touched.
    EXPECT_FALSE(install(ScanResult{}, t.root / "none", &lib, &err, nullptr));
    EXPECT_EQ(err, tr(S{153}));
    EXPECT_FALSE(install(ScanResult{}, t.root / "none", &lib, nullptr, {})) << "no message wanted";
    EXPECT_FALSE(fs::exists(t.root / "none"));

    // A file where a folder must go.
    fs::path d1 = t.root / "d1";
    fx::write_file(d1 / "disk", std::string("a file"));
    EXPECT_FALSE(install(roms_scan(t, kL15d), d1, &lib, &err, nullptr));
    EXPECT_EQ(err.rfind(fmt(S{154}, path_to_utf8(d1 / "disk")) + ": ", 0), 0u) << err;
    EXPECT_GT(err.size(), fmt(S{154}, path_to_utf8(d1 / "disk")).size() + 2);
    EXPECT_FALSE(install(roms_scan(t, kL15d), d1, &lib, nullptr, nullptr)) << "no message wanted";
    EXPECT_TRUE(fs::exists(d1 / "roms" / "programs"));
    EXPECT_FALSE(fs::exists(d1 / "config"));

    // A folder where a ROM file must go: the replace fails, no .tmp stays.
    fs::path d2 = t.root / "d2";
    fs::create_directories(d2 / "roms" / "u98.bin" / "x");
    EXPECT_FALSE(install(roms_scan(t, kL15d), d2, &lib, &err, nullptr));
    EXPECT_EQ(err.rfind(fmt(S{147}, path_to_utf8(d2 / "roms" / "u98.bin")), 0), 0u) << err;
    EXPECT_TRUE(tmp_files(d2).empty());
    EXPECT_TRUE(fs::exists(d2 / "roms" / "u36.bin"));  // sound ROMs came first
    EXPECT_FALSE(fs::exists(d2 / "library.json"));

    // A folder where the disk's temporary file must go: the ROMs are
    // installed and recorded, the disk is not.
    fs::path d3 = t.root / "d3";
    fs::create_directories(d3 / "disk" / "zv.raw.tmp" / "x");
    ScanResult s3 = roms_scan(t, kL15d);
    s3.disk = raw_hit(t.disk("zv.raw", kTitle));
    EXPECT_FALSE(install(s3, d3, &lib, &err, nullptr));
    // Told by the file the user knows, with the reason.
    EXPECT_EQ(err, fmt(S{145}, path_to_utf8(d3 / "disk" / "zv.raw")) + ": es una carpeta");
    Library saved;
    ASSERT_TRUE(load_library(d3, &saved, &err));
    EXPECT_EQ(saved.program.crc, "7b65ca3d");
    EXPECT_EQ(saved.sound_crc.size(), 8u);
    EXPECT_TRUE(saved.disk_sha1.empty());
    EXPECT_EQ(lib.disk_sha1, "untouched");

    // A disk of the right size without the title: refused after the ROMs
    // were saved.
    fs::path d4 = t.root / "d4";
    ScanResult s4 = roms_scan(t, std::nullopt);
    s4.disk = raw_hit(t.disk("other.raw", "Some other game"));
    EXPECT_FALSE(install(s4, d4, &lib, &err, nullptr));
    EXPECT_EQ(err, fmt(S{156}, s4.disk->found.name));
    EXPECT_FALSE(install(s4, d4, &lib, nullptr, nullptr)) << "no message wanted";
    ASSERT_TRUE(load_library(d4, &saved, &err));
    EXPECT_EQ(saved.sound_crc.size(), 8u);
    EXPECT_TRUE(saved.program.crc.empty());
    EXPECT_FALSE(fs::exists(d4 / "disk" / "zv.raw"));

    // A ROM changed since the scan; a ROM file gone; a headed image cut short.
    fs::path d5 = t.root / "d5";
    ScanResult s5 = roms_scan(t, kL15d, {}, false);
    fs::path changed = t.root / "src" / "changed.bin";
    fx::write_file(changed, fx::forged_rom(1, 1));
    s5.active->found = s5.programs[0].found = plain(changed);
    EXPECT_FALSE(install(s5, d5, &lib, &err, nullptr));
    EXPECT_EQ(err, fmt(S{155}, path_to_utf8(changed)));
    s5.active->found = s5.programs[0].found = plain(t.root / "src" / "gone.bin");
    EXPECT_FALSE(install(s5, d5, &lib, &err, nullptr));
    EXPECT_EQ(err, fmt(S{149}, path_to_utf8(t.root / "src" / "gone.bin")));
    ScanResult s6;
    s6.disk = raw_hit(t.disk("short.img", kTitle, "AG 419 13 47\n"), DiskHit::headed, 14);
    EXPECT_FALSE(install(s6, d5, &lib, &err, nullptr));
    EXPECT_EQ(err, fmt(S{150}, s6.disk->found.name));
    EXPECT_TRUE(tmp_files(d5).empty());
    EXPECT_TRUE(tmp_files(d4).empty());
}

TEST(Install, SoundOnlyKeepsTheEarlierProgram) {
    Tree t("install_sound");
    fs::path dir = t.root / "data";
    fx::write_file(dir / "library.json",
                   std::string("{\"format\": 1, \"content_version\": 5, \"program\": {\"crc\": \"7b65ca3d\", "
                               "\"revision\": \"L1.5d\", \"tested\": true}}"));
    Library lib;
    std::string err;
    ASSERT_TRUE(install(roms_scan(t, std::nullopt), dir, &lib, &err, nullptr)) << err;
    EXPECT_EQ(lib.program.crc, "7b65ca3d");
    EXPECT_EQ(lib.content_version, 5u);
    EXPECT_EQ(lib.sound_crc.size(), 8u);
    EXPECT_EQ(py_json(dir / "library.json",
                      "d['content_version'], d['program']['crc'], len(d['sound']), 'disk' in d"),
              "5 7b65ca3d 8 False\n");
    for (const char* sub : {"roms", "roms/programs", "disk", "config", "saves"})
        EXPECT_TRUE(fs::is_directory(dir / sub));
    // A damaged library is started afresh.
    fx::write_file(dir / "library.json", std::string("[damaged"));
    ASSERT_TRUE(install(roms_scan(t, std::nullopt), dir, &lib, &err, nullptr)) << err;
    EXPECT_TRUE(lib.program.crc.empty());
    EXPECT_EQ(lib.content_version, 1u);
}

TEST(ReadFound, PlainFilesAndZipEntries) {
    Tree t("read_found");
    fx::write_file(t.root / "f.bin", std::string("0123456789"));
    std::vector<uint8_t> out{9, 9};
    std::string err;
    ASSERT_TRUE(read_found({"f", t.root / "f.bin", ""}, 3, 4, out, &err));
    EXPECT_EQ(std::string(out.begin(), out.end()), "3456");
    EXPECT_FALSE(read_found({"f", t.root / "f.bin", ""}, 8, 4, out, &err));
    EXPECT_EQ(err, fmt(S{150}, "f"));
    EXPECT_FALSE(read_found({"nada", t.root / "nada.bin", ""}, 0, 1, out, &err));
    EXPECT_EQ(err, fmt(S{149}, "nada"));

    ASSERT_EQ(fx::run("cd " + q(t.root) +
                      " && python3 -c \"import zipfile; z=zipfile.ZipFile('a.zip','w'); "
                      "z.writestr('dir/e.bin', b'abcdef'); z.close()\"")
                  .code,
              0);
    ASSERT_TRUE(read_found({"a.zip > e", t.root / "a.zip", "dir/e.bin"}, 0, 6, out, &err)) << err;
    EXPECT_EQ(std::string(out.begin(), out.end()), "abcdef");
    EXPECT_FALSE(read_found({"a.zip > e", t.root / "a.zip", "e.bin"}, 0, 6, out, &err));
    EXPECT_EQ(err, fmt(S{148}, "a.zip > e"));
    EXPECT_FALSE(read_found({"x", t.root / "f.bin", "e.bin"}, 0, 6, out, &err));
    EXPECT_NE(err.find("f.bin"), std::string::npos);
}

namespace {

std::string g_stop_at;
bool stop_at_step(const char* step) {
    if (g_stop_at == step) request_stop(0);
    return true;
}

}  // namespace

// A stop request (a signal to the data tool) heard by each loop of the
// disk phase: the install ends with kStoppedText, no temporary file and no
// install record stay, the old disk, its overlay and its record are as they
// were, and the ROM phase before it stays recorded. Once the new image is
// written the install runs to its end. Requested before the call, it
// touches nothing at all.
TEST(Install, StopRequestEndsAtASafePoint) {
    Tree t("install_stop");
    struct Cleared {
        ~Cleared() { clear_stop(); }
    } cleared;  // also when an assertion ends the test early
    fs::path a = t.disk("a.raw", kTitle);
    fs::path b = t.disk("b.raw", "Zorvath Rampart, otra copia");
    fs::path chd = t.root / "src" / "b.chd", zip = t.root / "src" / "b.zip";
    ASSERT_EQ(fx::run("python3 " + q(fs::path(ZV_SOURCE_DIR) / "tests/gamedata/install_chd.py") + " " + q(b) +
                      " " + q(chd))
                  .code,
              0);
    ASSERT_EQ(
        fx::run("python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); "
                "z.write(sys.argv[2],'b.chd'); z.close()\" " +
                q(zip) + " " + q(chd))
            .code,
        0);
    DiskHit zipped;
    zipped.kind = DiskHit::chd;
    zipped.found = in_zip(zip, "b.chd");
    fs::path base = t.root / "base";
    Library lib;
    std::string err;
    const std::string sha_a = played_disk(a, base);

    // When the request comes: at a progress report (stage, the first
    // fraction at or above `from`), or just before a step of the disk phase.
    // A loop that hears it reports no further progress; the write of the
    // image is heard only once it is whole.
    struct Case {
        const char* name;
        DiskHit disk;
        const char* stage;
        double from;
        const char* step;
        bool stopped;
        bool heard_at_once;
    };
    const Case cases[] = {
        {"copying the zipped CHD", zipped, "roms", 1.0, nullptr, true, true},
        {"decompressing its hunks", zipped, "disco", 0.0, nullptr, true, true},
        {"reading the raw image", raw_hit(b), "disco", 0.0, nullptr, true, true},
        {"hashing it", raw_hit(b), "disco", 0.5, nullptr, true, true},
        {"writing it", raw_hit(b), "disco", 0.91, nullptr, true, false},
        {"after it was written", raw_hit(b), nullptr, 0, "write journal", false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path dir = t.root / ("data" + std::to_string(n++));
        fs::create_directories(dir / "disk");
        fs::copy(base / "library.json", dir / "library.json");
        fs::create_hard_link(base / "disk" / "zv.raw", dir / "disk" / "zv.raw");
        fs::copy(base / "disk" / "zv.ovl", dir / "disk" / "zv.ovl");
        ScanResult s = roms_scan(t, kL15d);
        s.disk = c.disk;
        int reported_after = 0;
        auto hear = [&](const std::string& stage, double f) {
            if (stop_requested()) ++reported_after;
            if (c.stage && stage == c.stage && f >= c.from) request_stop(0);
        };
        g_stop_at = c.step ? c.step : "";
        g_install_step = stop_at_step;
        const bool ok = install(s, dir, &lib, &err, hear);
        g_install_step = nullptr;
        EXPECT_TRUE(stop_requested());
        clear_stop();
        Library now;
        ASSERT_TRUE(load_library(dir, &now, &err)) << err;
        EXPECT_EQ(now.program.crc, "7b65ca3d") << "the ROM phase stays";
        EXPECT_TRUE(tmp_files(dir).empty());
        EXPECT_FALSE(fs::exists(dir / "disk" / "install.pending"));
        EXPECT_FALSE(fs::exists(dir / "disk" / "import.chd.tmp"));
        if (c.heard_at_once) {
            EXPECT_EQ(reported_after, 0);
        }
        if (c.stopped) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, kStoppedText);
            EXPECT_EQ(now.disk_sha1, sha_a);
            EXPECT_TRUE(fs::equivalent(dir / "disk" / "zv.raw", base / "disk" / "zv.raw"));
            EXPECT_EQ(fx::read_text(dir / "disk" / "zv.ovl"), "ZV1OVL01 A's writes");
        } else {
            EXPECT_TRUE(ok) << err;
            EXPECT_EQ(now.disk_sha1, sha1sum(b));
            EXPECT_TRUE(same_file(dir / "disk" / "zv.raw", b));
            EXPECT_FALSE(fs::exists(dir / "disk" / "zv.ovl"));
        }
        fs::remove_all(dir);
    }

    // Asked for before the call: not even the folder is made.
    request_stop(0);
    EXPECT_FALSE(install(roms_scan(t, kL15d), t.root / "untouched", &lib, &err, nullptr));
    clear_stop();
    EXPECT_EQ(err, kStoppedText);
    EXPECT_FALSE(fs::exists(t.root / "untouched"));
}
