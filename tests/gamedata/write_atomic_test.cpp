// Atomic writes: the target holds the old or the new contents, never a mix,
// and no temporary file survives a failure.
#include "gamedata/write_atomic.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/file_size_limit.h"
#include "tests/common/other_user.h"
#include "tests/common/small_fs.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

using WriteAtomic = test_files::TempDir;
using test_files::read_text;
using test_files::write_file;

TEST_F(WriteAtomic, CreatesAndReplacesLeavingNoTemporary) {
    fs::path target = dir / "library.json";
    std::string err;
    ASSERT_TRUE(write_atomic(target, "first", 5, &err)) << err;
    EXPECT_EQ(read_text(target), "first");
    write_file(target, "a much longer previous content");
    ASSERT_TRUE(write_atomic(target, "new", 3, &err)) << err;
    EXPECT_EQ(read_text(target), "new");
    ASSERT_TRUE(write_atomic(target, nullptr, 0, &err)) << err;
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(test_files::temporaries(dir).empty());
    EXPECT_TRUE(err.empty());
}

// Failures made from the folder's structure (tests may run as root, so
// permissions cannot be relied on).
TEST_F(WriteAtomic, FailuresKeepTheTargetAndLeaveNoTemporary) {
    fs::path target = dir / "zv.ovl";
    std::string err;

    // The folder does not take files (it is a file): told by the file the
    // caller knows, never the temporary one, with the reason in the
    // language of the line.
    write_file(dir / "file", "a file");
    EXPECT_FALSE(write_atomic(dir / "file" / "zv.ovl", "new", 3, &err));
    EXPECT_EQ(err, "no se pudo escribir " + (dir / "file" / "zv.ovl").string() + ": no es una carpeta");
    EXPECT_EQ(read_text(dir / "file"), "a file");

    // The target is a non-empty folder: the rename fails.
    fs::path folder = dir / "busy";
    fs::create_directories(folder / "child");
    err.clear();
    EXPECT_FALSE(write_atomic(folder, "new", 3, &err));
    EXPECT_EQ(err.rfind("no se pudo reemplazar " + folder.string() + ": ", 0), 0u) << err;
    EXPECT_TRUE(fs::is_directory(folder / "child"));
    EXPECT_TRUE(test_files::temporaries(dir).empty());

    // The folder does not exist.
    err.clear();
    EXPECT_FALSE(write_atomic(dir / "missing" / "file", "x", 1, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// No right to write into the folder (another user's): told by the file the
// caller knows and the system's reason, in the language of the line; the
// target stays.
TEST_F(WriteAtomic, PermissionErrorNamesTheFileAndTheReason) {
    OTHER_USER_OR_SKIP(other);
    const fs::path target = other.dir() / "library.json";
    write_file(target, "old");
    EXPECT_EQ(other.run([&] {
        std::string err;
        if (write_atomic(target, "new", 3, &err)) return 1;
        const std::string want = "no se pudo escribir " + target.string() + ": permiso denegado";
        if (err != want) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 2;
        }
        return 0;
    }),
              0);
    EXPECT_EQ(read_text(target), "old");
    EXPECT_TRUE(test_files::temporaries(other.dir()).empty());
}

// A write past the process's file-size limit (as on a full disk): the short
// write is noticed before the rename, told with the system's reason, and
// the temporary file goes.
TEST_F(WriteAtomic, FullDeviceIsReportedAndTargetKept) {
    fs::path target = dir / "zv.raw";
    write_file(target, "old");
    std::string data(1 << 16, 'x');
    std::string err;
    {
        test_files::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        EXPECT_FALSE(write_atomic(target, data.data(), data.size(), &err));
    }
    EXPECT_EQ(err, "no se pudo escribir " + target.string() + ": archivo demasiado grande");
    EXPECT_EQ(read_text(target), "old");
    EXPECT_TRUE(test_files::temporaries(dir).empty());
    // The same through the two-step form, whose temporary has a fixed name.
    {
        test_files::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        PendingWrite p;
        EXPECT_FALSE(write_pending(target, data.data(), data.size(), &p, &err));
    }
    EXPECT_EQ(err, "no se pudo escribir " + target.string() + ": archivo demasiado grande");
    EXPECT_TRUE(test_files::temporaries(dir).empty());
}

// Whatever stands beside the target under the plain ".tmp" name (the
// player's own "notes.tmp", a link planted there, to a file elsewhere or to
// nothing, a hard link to a file elsewhere, a pipe) is neither written
// through nor removed: the write makes a new file of its own, and the target
// ends up a regular file of its own.
TEST_F(WriteAtomic, EntriesBesideTheTargetAreNeverWrittenThroughOrRemoved) {
    const fs::path outside = dir / "elsewhere" / "precious";
    write_file(outside, "precious");
    const fs::path nowhere = dir / "elsewhere" / "nothing";
    int reader = -1;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"link to a file", [&](const fs::path& tmp) { fs::create_symlink(outside, tmp); }},
        {"link to nothing", [&](const fs::path& tmp) { fs::create_symlink(nowhere, tmp); }},
        {"hard link", [&](const fs::path& tmp) { fs::create_hard_link(outside, tmp); }},
        // With its other end open, so that a writer that took the pipe
        // would not wait in the open.
        {"pipe",
         [&](const fs::path& tmp) {
             ASSERT_EQ(mkfifo(tmp.c_str(), 0600), 0);
             reader = ::open(tmp.c_str(), O_RDONLY | O_NONBLOCK);
         }},
        {"the player's own file", [&](const fs::path& tmp) { write_file(tmp, std::string(100, 'z')); }},
        {"a folder", [&](const fs::path& tmp) { fs::create_directories(tmp / "inside"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir / "notes";
        fs::remove(target);
        fs::path tmp = target;
        tmp += ".tmp";
        fs::remove_all(tmp);
        c.plant(tmp);
        const fs::file_type planted = fs::symlink_status(tmp).type();
        std::string err;
        ASSERT_TRUE(write_atomic_as_given(target, "new", 3, &err)) << err;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        EXPECT_EQ(read_text(target), "new");
        EXPECT_EQ(fs::hard_link_count(target), 1u);
        EXPECT_EQ(fs::symlink_status(tmp).type(), planted);
        EXPECT_EQ(read_text(outside), "precious");
        EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
        EXPECT_EQ(test_files::temporaries(dir), std::vector<std::string>{"notes.tmp"});
    }
    if (reader >= 0) ::close(reader);
}

// What a killed writer left beside a target (a temporary of the target's
// own pattern that no writer holds) goes with the next write of that
// target; a temporary that a writer holds, any other name, and anything of
// the pattern that is no regular file stay.
TEST_F(WriteAtomic, NextWriteRemovesOnlyTheTargetsAbandonedTemporaries) {
    const fs::path target = dir / "k.state";
    write_file(dir / "elsewhere", "precious");
    const struct {
        const char* name;
        bool goes;
    } entries[] = {
        {"k.state.tmp.zv0123abcd", true},   // left by a killed writer
        {"k.state.tmp.zv89abcdef", false},  // held by a writer (below)
        {"k.state.tmp", false},             // the player's own
        {"k.state.tmp.zvABCDEF01", false},  // not the pattern's digits
        {"k.state.tmp.zv0123abc", false},   // one digit short
        {"k.state.tmp.zv0123abcd.bak", false},
        {"other.tmp.zv0123abcd", false},    // another target's
        {"k.state.tmp.zv11111111", false},  // a link
        {"k.state.tmp.zv22222222", false},  // a folder
    };
    for (const auto& e : entries) write_file(dir / e.name, std::string(e.name));
    fs::remove(dir / "k.state.tmp.zv11111111");
    fs::create_symlink(dir / "elsewhere", dir / "k.state.tmp.zv11111111");
    fs::remove(dir / "k.state.tmp.zv22222222");
    fs::create_directories(dir / "k.state.tmp.zv22222222");
    const int held = ::open((dir / "k.state.tmp.zv89abcdef").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    std::string err;
    ASSERT_TRUE(write_atomic_as_given(target, "state", 5, &err)) << err;
    EXPECT_EQ(read_text(target), "state");
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(fs::exists(fs::symlink_status(dir / e.name)), !e.goes);
    }
    EXPECT_EQ(read_text(dir / "elsewhere"), "precious");
    // Once its writer is gone, the next write takes it away too.
    ::close(held);
    ASSERT_TRUE(write_atomic_as_given(target, "again", 5, &err)) << err;
    EXPECT_FALSE(fs::exists(dir / "k.state.tmp.zv89abcdef"));
    EXPECT_TRUE(fs::exists(dir / "k.state.tmp"));
}

// Writers of one target at the same time never take each other's
// temporary file away: every write succeeds, the target holds one of them
// whole, and nothing is left beside it.
TEST_F(WriteAtomic, ConcurrentWritersOfOneTarget) {
    const fs::path target = dir / "shared";
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            const std::string text(1000 + w, char('a' + w));
            for (int i = 0; i < 50; ++i) {
                std::string err;
                if (!write_atomic(target, text.data(), text.size(), &err)) {
                    std::fprintf(stderr, "%s\n", err.c_str());
                    ++failed;
                }
            }
        });
    }
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failed.load(), 0);
    const std::string got = read_text(target);
    ASSERT_GE(got.size(), 1000u);
    EXPECT_EQ(got, std::string(got.size(), got[0]));
    EXPECT_EQ(got.size(), 1000u + size_t(got[0] - 'a'));
    EXPECT_TRUE(test_files::temporaries(dir).empty());
}

// The target a temporary name stands for, for the folder recovery and the
// saved-games list.
TEST(TemporaryTarget, Names) {
    const struct {
        const char* name;
        const char* target;
    } cases[] = {
        {"k.state.tmp.zv0123abcd", "k.state"},
        {"zv.raw.tmp", "zv.raw"},
        {"library.json.tmp.zvffffffff", "library.json"},
        {"notes", ""},
        {".tmp", ""},
        {"x.tmp.zv0123ABCD", ""},
        {"x.tmp.zv0123abcd.tmp", "x.tmp.zv0123abcd"},
        {".tmp.zv0123abcd", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(temporary_target(c.name), c.target) << c.name;
}

// Only regular files and links are replaced: a folder, a pipe, a socket or
// a device stays what it is and nothing is written beside it.
TEST_F(WriteAtomic, OnlyRegularFilesAreReplaced) {
    std::string err;
    std::vector<std::pair<fs::path, std::string>> refused;
    fs::create_directories(dir / "folder");
    refused.push_back({dir / "folder", "es una carpeta"});
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    refused.push_back({dir / "pipe", "no es un archivo normal"});
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = (dir / "sock").string();
    if (sock_path.size() < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        refused.push_back({dir / "sock", "no es un archivo normal"});
    }
    close(sock);
    // A character device like /dev/full, made here (root only) so that a
    // fault could never replace the machine's own.
    if (mknod((dir / "full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0)
        refused.push_back({dir / "full", "no es un archivo normal"});

    for (const auto& [path, why] : refused) {
        SCOPED_TRACE(path.string());
        fs::file_type before = fs::symlink_status(path).type();
        EXPECT_FALSE(write_atomic(path, "new", 3, &err));
        EXPECT_EQ(err, "no se pudo reemplazar " + path.string() + ": " + why);
        EXPECT_EQ(fs::symlink_status(path).type(), before);
    }
    EXPECT_TRUE(test_files::temporaries(dir).empty());
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

// Whatever already stands at the temporary name the writer picks (a
// temporary that another writer holds, a link to the player's file or to
// nothing, a folder) is never written through or replaced: the writer takes
// the next name, and what stood there is as it was.
TEST_F(WriteAtomic, TakenTemporaryNameIsPassedOver) {
    static int s_asked = 0;
    struct Digits {
        Digits() {
            s_asked = 0;
            g_temporary_digits = [] { return std::string(++s_asked == 1 ? "0000000a" : "0000000b"); };
        }
        ~Digits() { g_temporary_digits = nullptr; }
    } digits;
    const fs::path target = dir / "library.json";
    const fs::path first = dir / "library.json.tmp.zv0000000a";
    write_file(dir / "elsewhere" / "own.json", "the player's own file");
    int held = -1;
    const struct {
        const char* name;
        std::function<void()> plant;
        fs::file_type left;
    } cases[] = {
        {"a temporary another writer holds",
         [&] {
             write_file(first, "being written");
             held = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
             ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
         },
         fs::file_type::regular},
        {"a link to the player's file", [&] { fs::create_symlink(dir / "elsewhere" / "own.json", first); },
         fs::file_type::symlink},
        {"a link to nothing", [&] { fs::create_symlink(dir / "elsewhere" / "nothing", first); },
         fs::file_type::symlink},
        {"a folder", [&] { fs::create_directories(first / "inside"); }, fs::file_type::directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_asked = 0;
        c.plant();
        std::string err;
        EXPECT_TRUE(write_atomic(target, "new contents", 12, &err)) << err;
        EXPECT_EQ(read_text(target), "new contents");
        EXPECT_EQ(s_asked, 2);
        EXPECT_EQ(fs::symlink_status(first).type(), c.left);
        if (c.left == fs::file_type::regular) {
            EXPECT_EQ(read_text(first), "being written");
        }
        EXPECT_FALSE(fs::exists(dir / "library.json.tmp.zv0000000b"));
        EXPECT_EQ(read_text(dir / "elsewhere" / "own.json"), "the player's own file");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "elsewhere" / "nothing")));
        if (held >= 0) ::close(held);
        held = -1;
        fs::remove_all(first);
    }
}

// A symbolic link is replaced where it stands: the rename puts the new file
// in the link's place, and whatever the link led to (the player's own file
// elsewhere, a folder, nothing) is never opened for writing, nor is a
// temporary file made beside it.
TEST_F(WriteAtomic, LinksAreReplacedWhereTheyStand) {
    write_file(dir / "elsewhere" / "zv-l15d.u98", "the player's own dump");
    fs::create_directories(dir / "elsewhere" / "folder");
    const struct {
        const char* name;
        fs::path to;
    } links[] = {
        {"u98.bin", "elsewhere/zv-l15d.u98"},  // relative, into another folder
        {"zv.raw", dir / "elsewhere" / "zv-l15d.u98"},
        {"to_folder", dir / "elsewhere" / "folder"},
        {"dangling", dir / "elsewhere" / "nothing"},
    };
    for (const auto& l : links) {
        SCOPED_TRACE(l.name);
        const fs::path at = dir / l.name;
        fs::create_symlink(l.to, at);
        std::string err;
        ASSERT_TRUE(write_atomic(at, "new contents", 12, &err)) << err;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
        EXPECT_EQ(read_text(at), "new contents");
    }
    EXPECT_TRUE(test_files::temporaries(dir).empty());
    EXPECT_EQ(read_text(dir / "elsewhere" / "zv-l15d.u98"), "the player's own dump");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere" / "folder"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "elsewhere" / "nothing")));
    for (const auto& e : fs::directory_iterator(dir / "elsewhere"))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// A file system that runs full during the write: the old contents stay and
// no temporary file is left.
TEST_F(WriteAtomic, FullFileSystemKeepsTheTarget) {
    test_files::SmallFs small(dir / "small", 64 * 1024);
    if (!small.mounted()) GTEST_SKIP() << small.why();
    fs::path target = small.dir() / "zv.raw";
    write_file(target, "old");
    std::string data(256 * 1024, 'x');
    std::string err;
    EXPECT_FALSE(write_atomic(target, data.data(), data.size(), &err));
    EXPECT_EQ(err, "no se pudo escribir " + target.string() + ": no queda espacio en el dispositivo");
    EXPECT_EQ(read_text(target), "old");
    EXPECT_TRUE(test_files::temporaries(small.dir()).empty());
}

// The two-step form: nothing replaced until the commit; a discard leaves
// the target and no temporary file.
TEST_F(WriteAtomic, PendingWriteReplacesOnlyOnCommit) {
    fs::path target = dir / "zv.raw";
    write_file(target, "old");
    PendingWrite p;
    std::string err;
    ASSERT_TRUE(write_pending(target, "new", 3, &p, &err)) << err;
    EXPECT_EQ(read_text(target), "old");
    EXPECT_EQ(read_text(dir / "zv.raw.tmp"), "new");
    discard_pending(p);
    EXPECT_EQ(read_text(target), "old");
    EXPECT_FALSE(fs::exists(dir / "zv.raw.tmp"));
    ASSERT_TRUE(write_pending(target, "new", 3, &p, &err)) << err;
    ASSERT_TRUE(commit_pending(p, &err)) << err;
    EXPECT_EQ(read_text(target), "new");
    EXPECT_FALSE(fs::exists(dir / "zv.raw.tmp"));
}

// A commit whose rename itself fails (a folder with something in it came to
// stand at the target after the temporary file was written, which no
// right of any user lets a rename replace): the target stays, the reason is
// told, and no temporary file is left behind.
TEST_F(WriteAtomic, FailedRenameLeavesNoTemporary) {
    const fs::path target = dir / "zv.raw";
    PendingWrite p;
    std::string err;
    ASSERT_TRUE(write_pending(target, "new", 3, &p, &err)) << err;
    ASSERT_TRUE(fs::exists(dir / "zv.raw.tmp"));
    write_file(target / "child", "the folder's own");
    EXPECT_FALSE(commit_pending(p, &err));
    EXPECT_EQ(err, "no se pudo reemplazar " + target.string() + ": es una carpeta");
    EXPECT_EQ(read_text(target / "child"), "the folder's own");
    EXPECT_TRUE(test_files::temporaries(dir).empty());
}

// Contents given in pieces, some of them zeros that need not be written:
// the file holds exactly the pieces one after the other, whether the zeros
// come first, in between or last, and replaces an older, longer file.
TEST_F(WriteAtomic, PiecesMakeTheFileInTheirOrder) {
    const std::vector<uint8_t> a(5000, 0xa5), b = {1, 2, 3};
    struct Case {
        const char* name;
        std::vector<WritePiece> pieces;
    };
    const Case cases[] = {
        {"data only", {{a.data(), a.size()}, {b.data(), b.size()}}},
        {"zeros first", {{nullptr, 70000}, {b.data(), b.size()}}},
        {"zeros between", {{b.data(), b.size()}, {nullptr, 4096}, {a.data(), a.size()}, {nullptr, 1}}},
        {"zeros last", {{a.data(), a.size()}, {nullptr, 9000}}},
        {"zeros only", {{nullptr, 12345}}},
        {"nothing", {}},
    };
    const fs::path target = dir / "k.state";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(target, std::vector<uint8_t>(200000, 0xee));
        std::vector<uint8_t> want;
        for (const WritePiece& p : c.pieces) {
            if (p.data)
                want.insert(want.end(), static_cast<const uint8_t*>(p.data),
                            static_cast<const uint8_t*>(p.data) + p.size);
            else
                want.resize(want.size() + p.size, 0);
        }
        std::string err;
        ASSERT_TRUE(write_atomic_as_given(target, c.pieces, &err)) << err;
        EXPECT_EQ(test_files::read_bytes(target), want);
        EXPECT_TRUE(test_files::temporaries(dir).empty());
    }
}

}  // namespace
