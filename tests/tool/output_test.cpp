// zv_tool's standard output going nowhere: a reader that quit before the
// first line (`zv_tool ... | head -0`) ends the command quietly with exit
// code 1, never by the signal; a disk that is full is told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/gamedata/install_fixtures.h"

namespace fs = std::filesystem;

namespace {

struct Ended {
    bool by_signal = false;
    int code = -1;
    std::string err;
};

// zv_tool with `args`, started with every signal's default action, its
// standard output into `out` (null: a pipe whose only reader has gone)
// and its error into `dir`.
Ended tool_into(const fs::path& dir, const std::vector<std::string>& args, const char* out) {
    int ends[2] = {-1, -1};
    if (!out && ::pipe(ends) != 0) return {};
    if (!out) ::close(ends[0]);
    const fs::path err = dir / "err.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        const int to = out ? ::open(out, O_WRONLY) : ends[1];
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (to < 0 || e < 0) _exit(126);
        ::dup2(to, 1);
        ::dup2(e, 2);
        std::vector<char*> argv = {const_cast<char*>(ZV_TOOL)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(ZV_TOOL, argv.data());
        _exit(127);
    }
    if (!out) ::close(ends[1]);
    int status = 0;
    Ended r;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
    r.by_signal = WIFSIGNALED(status);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = test_files::read_text(err);
    return r;
}

}  // namespace

TEST(ToolOutput, AClosedPipeEndsQuietlyAFullDiskIsTold) {
    const fs::path d = fx::fresh_dir("tool_output");
    fx::write_file(d / "f.bin", std::string(4096, '\0'));
    fx::write_file(d / "small.raw", std::string(64 * 512, 'z'));
    const std::vector<std::vector<std::string>> commands = {
        {"--help"},
        {"disasm", (d / "f.bin").string(), "80000000"},
        {"sector", (d / "small.raw").string(), "0", "64"},
        {"info", (d / "small.raw").string()},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        Ended r = tool_into(d, args, nullptr);
        EXPECT_FALSE(r.by_signal);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "");
        if (fs::exists("/dev/full")) {
            r = tool_into(d, args, "/dev/full");
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err, "Error: no se pudo escribir la salida: no queda espacio en el dispositivo\n");
        }
    }
    fs::remove_all(d);
}
