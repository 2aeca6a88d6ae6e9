// The opener on Linux: the desktop's `xdg-open`, started directly (no
// shell: the address is passed as it is). SDL's own call reports success even
// when no `xdg-open` is installed, so the start is checked here. The opener
// may run as long as what it opens; it is waited for on a thread of its own.
#include <sys/wait.h>

#include <thread>

#include "launcher/open_address.h"
#include "launcher/spawn_program.h"

bool open_address(const std::string& address) {
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(address.c_str()), nullptr};
    pid_t pid = -1;
    if (spawn_program(&pid, argv, nullptr) != 0) return false;
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}
