// The dialogs on Linux: the desktop's `zenity` program, started directly
// (no shell: every argument is passed as it is), one line of output per
// chosen path. Exit status 0 is a choice, 1 a cancel, anything else an
// error.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "launcher/file_dialog.h"
#include "launcher/spawn_program.h"

namespace {

// Runs argv; *out gets its standard output. The exit status, or -1 when it
// could not be run or did not exit normally.
int run_capture(const std::vector<std::string>& args, std::string* out) {
    // The child's standard output is a pipe that is read to its end before the child is waited
    // for. Waiting first could hang once a long list of paths had filled the pipe.
    int pipe_fd[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile. One that held a copy
    // of the write end would keep read() below from seeing the end of the output.
    if (pipe2(pipe_fd, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child: the write end becomes standard output first, and
    // only then are the two original descriptors closed.
    posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fd[1]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", 0, 0);
    std::vector<char*> argv;
    // These pointers borrow the strings in `args`, which must stay unchanged until the program has
    // been started.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = spawn_program(&pid, argv.data(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its own write end, or the pipe would never report its end and the
    // loop below would not finish.
    close(pipe_fd[1]);
    if (spawned != 0) {
        close(pipe_fd[0]);
        // Otherwise the dialog would look cancelled with no word of why.
        std::fprintf(stderr, "[launcher] no se pudo abrir el diálogo de archivos (%s): %s\n", argv[0],
                     std::strerror(spawned));
        return -1;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(pipe_fd[0], buf, sizeof buf);
        if (n > 0) {
            // A read may stop in the middle of a path, so the pieces are just joined here and
            // split into lines by run_dialog.
            out->append(buf, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe_fd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Thread body: runs the program and makes exactly one callback. A cancel (status 1) leaves `paths`
// empty, so the callback gets a list holding just the null entry, while a null list is kept for
// errors.
void run_dialog(std::vector<std::string> args, DialogFileCallback callback, void* userdata) {
    std::string out;
    const int status = run_capture(args, &out);
    if (status != 0 && status != 1) {
        callback(userdata, nullptr, -1);
        return;
    }
    std::vector<std::string> paths;
    if (status == 0) {
        size_t start = 0;
        // For "/a\n/b\n" the first newline is at 2, giving "/a" and start 3; the next is at 5,
        // giving "/b" and start 6, which ends the loop. Empty lines are skipped, and a last line
        // without a newline still counts.
        while (start < out.size()) {
            size_t end = out.find('\n', start);
            if (end == std::string::npos) end = out.size();
            if (end > start) paths.push_back(out.substr(start, end - start));
            start = end + 1;
        }
    }
    std::vector<const char*> list;
    // The pointers are taken only once `paths` is complete, since a growing vector would move its
    // strings. They are valid until the callback returns, so a receiver that needs the paths later
    // must copy them.
    for (const std::string& p : paths) list.push_back(p.c_str());
    list.push_back(nullptr);
    callback(userdata, list.data(), -1);
}

std::vector<std::string> base_args(const char* default_location, bool allow_many) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--separator=\n"};
    if (allow_many) args.push_back("--multiple");
    if (default_location && *default_location) args.push_back(std::string("--filename=") + default_location);
    return args;
}

void start(std::vector<std::string> args, DialogFileCallback callback, void* userdata) {
    // Nobody joins this thread, so `userdata` must stay valid until the callback has run, however
    // long the dialog stays open. The arguments are the thread's own copy.
    std::thread(run_dialog, std::move(args), callback, userdata).detach();
}

}  // namespace

void show_open_file_dialog(DialogFileCallback callback, void* userdata, SDL_Window*,
                           const DialogFileFilter* filters, int nfilters, const char* default_location,
                           bool allow_many) {
    std::vector<std::string> args = base_args(default_location, allow_many);
    for (int i = 0; i < nfilters; ++i) {
        std::string filter = std::string("--file-filter=") + filters[i].name + " |";
        const std::string pattern = filters[i].pattern;
        size_t start = 0;
        // "zip;chd" gives "zip" with end 3, then "chd" from 4 with end 7; start becomes 8, past
        // the size of 7, and the loop ends. Empty parts add nothing.
        while (start <= pattern.size()) {
            size_t end = pattern.find(';', start);
            if (end == std::string::npos) end = pattern.size();
            const std::string ext = pattern.substr(start, end - start);
            if (ext == "*") {
                filter += " *";
            } else if (!ext.empty()) {
                // The dialog's patterns heed case: ZORVA.ZIP is a zip too.
                filter += " *.";
                // Each letter becomes a two-letter set and other characters stay as they are:
                // "zip" turns into "*.[zZ][iI][pP]", and the 7 of "7z" is added unchanged.
                for (char c : ext) {
                    const char lower = char(std::tolower(static_cast<unsigned char>(c)));
                    const char upper = char(std::toupper(static_cast<unsigned char>(c)));
                    if (lower == upper)
                        filter += c;
                    else
                        filter += std::string("[") + lower + upper + "]";
                }
            }
            start = end + 1;
        }
        args.push_back(filter);
    }
    start(std::move(args), callback, userdata);
}

void show_open_folder_dialog(DialogFileCallback callback, void* userdata, SDL_Window*,
                             const char* default_location, bool allow_many) {
    std::vector<std::string> args = base_args(default_location, allow_many);
    args.push_back("--directory");
    start(std::move(args), callback, userdata);
}
