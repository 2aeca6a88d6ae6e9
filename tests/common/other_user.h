// Running a piece of a test as a user who owns nothing here: the test may
// run as root, who may open any file whatever its mode. Header-only.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace test_files {

// Runs `body` in a child process (as the user "nobody" when this process is
// root) and gives its exit code; -1 when it did not end by itself.
inline int as_other_user(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace test_files
