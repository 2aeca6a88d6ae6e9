// Starts an update check and leaves main while the worker is still busy:
// the process must end normally whatever the worker is doing.
//   launcher_update_probe HOST CONNECT_TO CA_FILE REPOSITORY WAIT_MS
#include <chrono>
#include <cstdlib>
#include <thread>

#include "launcher/update_check.h"

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    UpdateCheck check;
    check.start(argv[4], HttpsRoute{argv[1], argv[2], argv[3]});
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[5])));
    return check.finished() ? 3 : 0;  // 3: the worker was no longer busy
}
