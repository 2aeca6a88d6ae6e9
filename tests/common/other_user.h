// Pieces of a test that must lack a right the test process has.
//
// OtherUser runs a piece as a second user ("nobody"), who owns nothing the
// test made: only a root process can become it, so without root, without
// such a user or without a folder that user can reach, the test skips
// (OTHER_USER_OR_SKIP) rather than run the piece as itself. Its fixtures go
// into a fresh folder of its own in a temporary folder the other user can
// enter (never under the build tree or the clone, which may lie in a 0700
// home).
//
// bound_by_modes runs a piece that file modes must stop: root, whom modes
// do not stop, runs it without the capabilities that pass over them.
// Header-only.
#pragma once

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/test_files.h"

namespace test_files {

// Runs `body` in a child process (after `setup`, which gives 0 when the
// child may go on) and gives its exit code: -1 when it did not end by
// itself, 90 and above when `setup` failed.
inline int in_child(const std::function<int()>& setup, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int set = setup();
        _exit(set != 0 ? set : body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs `body` in a child process that file modes bind: the same user, less
// the capabilities that pass over modes (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER), which root has and a plain user lacks.
inline int bound_by_modes(const std::function<int()>& body) {
    return in_child(
        [] {
            __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
            if (syscall(SYS_capget, &head, data) != 0) return 91;
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                const unsigned bit = 1u << (cap % 32);
                data[cap / 32].effective &= ~bit;
                data[cap / 32].permitted &= ~bit;
                data[cap / 32].inheritable &= ~bit;
            }
            return syscall(SYS_capset, &head, data) == 0 ? 0 : 92;
        },
        body);
}

class OtherUser {
  public:
    // Finds the user and makes its folder; `why()` tells what is missing.
    OtherUser() {
        if (geteuid() != 0) {
            why_ = "needs root to act as a second user";
            return;
        }
        const passwd* pw = getpwnam("nobody");
        if (!pw || pw->pw_uid == 0) {
            why_ = "no user \"nobody\" to act as a second user";
            return;
        }
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        for (const std::filesystem::path& base : bases()) {
            if (!enterable(base)) continue;
            std::string tmpl = (base / "zv_other_user.XXXXXX").string();
            if (!mkdtemp(tmpl.data())) continue;
            dir_ = tmpl;
            chmod(tmpl.c_str(), 0755);
            break;
        }
        if (dir_.empty()) {
            why_ = "no temporary folder that the user \"nobody\" can enter";
            return;
        }
        // What the other user must be able to do: become it and reach the
        // folder.
        const std::string d = dir_.string();
        if (run([&] { return access(d.c_str(), R_OK | X_OK) == 0 ? 0 : 1; }) != 0) {
            why_ = "cannot act as the user \"nobody\" on " + d;
            remove_tree(dir_);
            dir_.clear();
        }
    }
    ~OtherUser() {
        if (!dir_.empty()) remove_tree(dir_);
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    bool ready() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    // A folder of the test's own that the other user can enter and read
    // (mode 0755, owned by the test); removed with the OtherUser.
    const std::filesystem::path& dir() const { return dir_; }

    // Runs `body` as the other user in a child process and gives its exit
    // code; -1 when it did not end by itself.
    int run(const std::function<int()>& body) const {
        const uid_t uid = uid_;
        const gid_t gid = gid_;
        return in_child(
            [uid, gid] { return setgroups(1, &gid) == 0 && setgid(gid) == 0 && setuid(uid) == 0 ? 0 : 90; },
            body);
    }

  private:
    // Where its folder may go: TMPDIR first, then the usual temporary
    // folders.
    static std::vector<std::filesystem::path> bases() {
        std::vector<std::filesystem::path> out;
        if (const char* t = std::getenv("TMPDIR"); t && *t) out.emplace_back(t);
        for (const char* p : {"/tmp", "/var/tmp", "/dev/shm"}) out.emplace_back(p);
        return out;
    }
    // Every folder from the root down to `p` lets others through.
    static bool enterable(const std::filesystem::path& p) {
        std::error_code ec;
        std::filesystem::path full = std::filesystem::canonical(p, ec);
        if (ec) return false;
        for (std::filesystem::path at = full;; at = at.parent_path()) {
            struct stat st;
            if (stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH)) return false;
            if (at == at.root_path()) return true;
        }
    }

    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::filesystem::path dir_;
    std::string why_;
};

}  // namespace test_files

// In a test body: an OtherUser named `var`, or the test skipped with the
// reason.
#define OTHER_USER_OR_SKIP(var)  \
    ::test_files::OtherUser var; \
    if (!var.ready()) GTEST_SKIP() << var.why()
