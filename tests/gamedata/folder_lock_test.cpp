// The folder lock against another program (util-linux flock(1) on the same
// lock file): the writers refuse at once and touch nothing, a killed
// holder's lock is released by the system, and within this process the
// lock is shared but not handed to the programs it starts.
#include "gamedata/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>

#include "gamedata/install.h"
#include "gamedata/known.h"
#include "gamedata/messages.h"
#include "gamedata/paths.h"
#include "gamedata/program_switch.h"
#include "tests/common/lock_holder.h"
#include "tests/common/other_user.h"
#include "tests/gamedata/install_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kA = 0x7b65ca3d, kB = 0xafedb75f;

// Every entry under `dir` with its contents ("dir" for a folder).
std::map<std::string, std::string> listing(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(dir))
        out[fs::relative(e.path(), dir).string()] =
            e.is_directory() ? "dir" : test_files::read_text(e.path());
    return out;
}

// A data folder with version A active and B stored.
void write_folder(const fs::path& dir) {
    Library lib;
    lib.dir = dir;
    lib.program = {"L1.5d", true, "7b65ca3d"};
    lib.programs = {lib.program, {"L1.4", false, "afedb75f"}};
    fs::create_directories(dir / "roms" / "programs");
    ASSERT_TRUE(save_library(lib, nullptr));
    fx::write_file(lib.rom(), fx::forged_rom(1, kA));
    fx::write_file(dir / "roms" / "programs" / "afedb75f.bin", fx::forged_rom(2, kB));
}

}  // namespace

TEST(FolderLock, WritersRefuseWhileAnotherProgramHoldsIt) {
    const fs::path dir = fx::fresh_dir("lock_refused");
    write_folder(dir);
    const fs::path sound = dir.parent_path() / "lock_refused_u10.bin";
    const KnownRom& u10 = *std::find_if(std::begin(kRoms), std::end(kRoms),
                                        [](const KnownRom& r) { return r.part == Part::u10; });
    fx::write_file(sound, fx::forged_rom(3, u10.crc));
    ScanResult scan;
    scan.sound[Part::u10] = {&u10, {"u10", sound, ""}};

    LockHolder holder(dir / kLockFileName);
    ASSERT_TRUE(holder.holding());
    const auto before = listing(dir);
    const std::string d = path_to_utf8(dir);
    const std::pair<Lang, std::string> texts[] = {
        {Lang::en, "the data folder " + d + " is in use by another program"},
        {Lang::es, "la carpeta de datos " + d + " está en uso por otro programa"},
    };
    for (const auto& [lang, text] : texts) {
        set_language(lang);
        FolderLock lock;
        std::string err;
        EXPECT_FALSE(lock_folder(dir, &lock, &err));
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(err, text);
        Library out;
        err.clear();
        EXPECT_FALSE(install(scan, dir, &out, &err, nullptr));
        EXPECT_EQ(err, text);
        err.clear();
        EXPECT_FALSE(select_program(dir, "afedb75f", &out, &err));
        EXPECT_EQ(err, text);
    }
    set_language(Lang::es);
    EXPECT_EQ(listing(dir), before);

    // Killed: the system gives the lock up.
    holder.kill_now();
    FolderLock lock;
    std::string err;
    ASSERT_TRUE(lock_folder(dir, &lock, &err)) << err;
    EXPECT_TRUE(lock.held());
    Library out;
    EXPECT_TRUE(select_program(dir, "afedb75f", &out, &err)) << err;
    EXPECT_TRUE(install(scan, dir, &out, &err, nullptr)) << err;
    EXPECT_FALSE(free_for_others(dir / kLockFileName));
    fs::remove_all(dir);
    fs::remove(sound);
}

TEST(FolderLock, SharedWithinTheProcessNotWithItsChildren) {
    const fs::path dir = fx::fresh_dir("lock_shared");
    const fs::path file = dir / kLockFileName;
    fs::remove(dir.parent_path() / "lock_shared_link");
    fs::create_directory_symlink(dir, dir.parent_path() / "lock_shared_link");
    std::string err;
    FolderLock a, b;
    ASSERT_TRUE(lock_folder(dir, &a, &err)) << err;
    // The same folder by another name: the same lock, shared.
    ASSERT_TRUE(lock_folder(dir.parent_path() / "lock_shared_link", &b, &err)) << err;
    EXPECT_TRUE(a.held() && b.held());
    EXPECT_FALSE(free_for_others(file));
    // A program started while the lock is held does not keep it.
    FILE* child = popen("read x", "w");
    ASSERT_NE(child, nullptr);
    a.release();
    EXPECT_FALSE(free_for_others(file)) << "b still holds it";
    FolderLock c = std::move(b);
    EXPECT_FALSE(b.held());
    EXPECT_TRUE(c.held());
    EXPECT_FALSE(free_for_others(file));
    c.release();
    EXPECT_TRUE(free_for_others(file));
    pclose(child);

    // A folder that is not there is not created, and nothing is held.
    FolderLock none;
    EXPECT_TRUE(lock_folder(dir / "none", &none, &err));
    EXPECT_FALSE(none.held());
    EXPECT_FALSE(fs::exists(dir / "none"));
    fs::remove(dir.parent_path() / "lock_shared_link");
    fs::remove_all(dir);
}

// A lock file that may only be read (left by a run under sudo, or made
// read-only) still locks, through a read-only descriptor; a folder where no
// lock file can be made or opened is refused with the reason, never run
// unlocked. Seen by a user who owns neither.
TEST(FolderLock, ReadOnlyLockFileStillLocksAndNoneAtAllIsRefused) {
    OTHER_USER_OR_SKIP(other);
    const fs::path dir = other.dir() / "lock_read_only";
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::all);
    const fs::path file = dir / kLockFileName;
    fx::write_file(file, std::string());
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(other.run([&] {
        FolderLock lock;
        std::string err;
        if (!lock_folder(dir, &lock, &err)) return 1;
        if (!lock.held()) return 2;
        return free_for_others(file) ? 3 : 0;  // another program is kept out
    }),
              0);
    {
        LockHolder holder(file);
        ASSERT_TRUE(holder.holding());
        EXPECT_EQ(other.run([&] {
            FolderLock lock;
            std::string err;
            return !lock_folder(dir, &lock, &err) && err == "la carpeta de datos " + path_to_utf8(dir) +
                                                                " está en uso por otro programa"
                       ? 0
                       : 1;
        }),
                  0);
    }

    // No lock file, and none may be made.
    fs::remove(file);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(other.run([&] {
        FolderLock lock;
        std::string err;
        const bool ok = lock_folder(dir, &lock, &err);
        const std::string want = "no se puede bloquear la carpeta de datos " + path_to_utf8(dir) + ": " +
                                 path_to_utf8(file) + ": permiso denegado";
        if (ok) return 1;
        if (err != want) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 2;
        }
        // The writers refuse with it, and touch nothing.
        Library out;
        err.clear();
        if (select_program(dir, "afedb75f", &out, &err) || err != want) return 3;
        return 0;
    }),
              0);
    EXPECT_FALSE(fs::exists(file));
}

// What stands at the lock's name and is no regular file (a link, a pipe that no one
// writes, read-only for the user or not, a folder) is refused at once with
// the reason, never waited on and never locked; nothing is touched. As this
// user and, when the test may act as one, as a user who owns nothing here
// (on a fixture in that user's own reachable folder); a wait ends the child
// (SIGALRM) instead of the suite.
TEST(FolderLock, LockNameThatIsNoFileIsRefusedWithoutWaiting) {
    test_files::OtherUser other_user;
    for (bool other : {false, true}) {
        if (other && !other_user.ready()) {
            std::printf("as another user: skipped (%s)\n", other_user.why().c_str());
            continue;
        }
        SCOPED_TRACE(other ? "as another user" : "as this user");
        const fs::path dir = other ? other_user.dir() / "lock_not_a_file" : fx::fresh_dir("lock_not_a_file");
        fs::create_directories(dir);
        const fs::path file = dir / kLockFileName;
        const struct {
            const char* name;
            std::function<void()> make;
            std::string reason;
        } cases[] = {
            {"a pipe only its owner may write", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); },
             "no es un archivo normal"},
            {"a pipe no one may write", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0444), 0); },
             "no es un archivo normal"},
            {"a folder", [&] { fs::create_directories(file / "inside"); }, "es una carpeta"},
            {"a link to a file",
             [&] {
                 test_files::write_file(dir / "target", "");
                 fs::create_symlink("target", file);
             },
             "es un enlace simbólico"},
            {"a link to nothing", [&] { fs::create_symlink("nowhere", file); }, "es un enlace simbólico"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            fs::remove_all(file);
            c.make();
            const std::string want = "no se puede bloquear la carpeta de datos " + path_to_utf8(dir) + ": " +
                                     path_to_utf8(file) + ": " + c.reason;
            const auto attempt = [&] {
                alarm(60);
                FolderLock lock;
                std::string err;
                if (lock_folder(dir, &lock, &err) || lock.held()) return 1;
                if (err != want) {
                    std::fprintf(stderr, "%s\n", err.c_str());
                    return 2;
                }
                return 0;
            };
            if (other)
                EXPECT_EQ(other_user.run(attempt), 0);
            else
                EXPECT_EQ(test_files::in_child([] { return 0; }, attempt), 0);
            const fs::file_type left = c.reason == "es una carpeta"           ? fs::file_type::directory
                                       : c.reason == "es un enlace simbólico" ? fs::file_type::symlink
                                                                              : fs::file_type::fifo;
            EXPECT_EQ(fs::symlink_status(file).type(), left);
            EXPECT_FALSE(fs::exists(dir / "nowhere"));
        }
        fs::remove_all(dir);
    }
}
