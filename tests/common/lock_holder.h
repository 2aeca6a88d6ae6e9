// Another program holding a folder's lock: util-linux flock(1) on the lock
// file, running a shell that says "held" once the lock is taken and then
// waits for its standard input to close. Header-only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class LockHolder {
  public:
    explicit LockHolder(const std::filesystem::path& lock_file) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            // -o: the shell does not get the lock's descriptor, so the lock
            // ends with flock itself.
            execlp("flock", "flock", "-o", lock_file.c_str(), "sh", "-c", "echo held; read x", nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~LockHolder() {
        if (to_ >= 0) close(to_);  // the shell ends, then flock
        if (from_ >= 0) close(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Waits until the lock is held; false when the holder ended first.
    bool holding() {
        std::string said;
        char c;
        while (said.size() < 5 && read(from_, &c, 1) == 1) said += c;
        return said == "held\n";
    }
    // Ends the holder as a kill does: the system releases its lock.
    void kill_now() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

// Whether another program can take the lock of `lock_file` at once
// (flock -n), by its exit code.
inline bool free_for_others(const std::filesystem::path& lock_file) {
    const std::string cmd = "flock -n '" + lock_file.string() + "' true";
    return std::system(cmd.c_str()) == 0;
}
