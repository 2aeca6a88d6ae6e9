// zv1 started as a child process of the test, for what a finished run
// cannot show: signals sent while it runs. Header-only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/frontend/zv1_runner.h"

namespace zv1test {

class Zv1Child {
  public:
    // zv1 with `args` in `dir`, standard output and error into dir/zv1.out;
    // `env` entries (NAME=value) are added to the test's environment.
    Zv1Child(const fs::path& dir, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {})
        : out_(dir / "zv1.out") {
        pid_ = fork();
        if (pid_ != 0) return;
        if (chdir(dir.c_str()) != 0) _exit(126);
        // As from a shell: whatever the test's runner ignores, zv1 starts
        // with every signal's default action.
        ::signal(SIGPIPE, SIG_DFL);
        int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv = {const_cast<char*>(ZV1_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZV1_PATH, argv.data());
        _exit(127);
    }
    ~Zv1Child() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Zv1Child(const Zv1Child&) = delete;
    Zv1Child& operator=(const Zv1Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int sig) const { kill(pid_, sig); }

    // Polls `ready` every 20 ms for up to `seconds`; false on time-out or
    // when the child ended first.
    bool wait_for(const std::function<bool()>& ready, int seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (ready()) return true;
            if (exited()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The exit code once the child ended within `seconds`; -1 when it was
    // killed by a signal, -2 on time-out (the child is then killed).
    int wait_exit(int seconds) {
        if (!wait_for([&] { return exited(); }, seconds) && !exited()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            reaped_ = true;
            return -2;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    std::string output() const { return read_text(out_); }

  private:
    bool exited() {
        if (reaped_) return true;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
        return reaped_;
    }

    fs::path out_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

// The size of a file, 0 while it does not exist.
inline uint64_t size_now(const fs::path& p) {
    std::error_code ec;
    uint64_t n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

// The WAV file as Python's wave module reads it: "channels rate frames",
// or "" when it cannot be read.
inline std::string wave_summary(const fs::path& wav) {
    std::string cmd =
        "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
        "print(w.getnchannels(), w.getframerate(), w.getnframes())\" " +
        quote(wav.string()) + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return pclose(p) == 0 ? out : "";
}

// Starts zv1 (`args`, `env`) in `dir` with a WAV file, waits until a tenth
// of a second of sound is written (the run is well under way), sends `sig`
// and expects the run to end like a quit: exit code 0 and a mono 31,250 Hz
// WAV file, read by Python's wave module, whose header counts every sample.
inline void expect_signal_ends_run(const fs::path& dir, std::vector<std::string> args, int sig,
                                   const std::vector<std::string>& env = {}) {
    fs::path wav = dir / "out.wav";
    args.insert(args.end(), {"--wav", "out.wav"});
    Zv1Child child(dir, args, env);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for([&] { return size_now(wav) > 44 + 6250; }, 60)) << child.output();
    child.signal(sig);
    EXPECT_EQ(child.wait_exit(60), 0) << child.output();
    std::istringstream in(wave_summary(wav));
    int channels = 0, rate = 0;
    long long frames = -1;
    in >> channels >> rate >> frames;
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 31250);
    EXPECT_GT(frames, 3125);
    EXPECT_EQ(uint64_t(frames) * 2 + 44, fs::file_size(wav)) << "the header counts every sample";
}

}  // namespace zv1test
