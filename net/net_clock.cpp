/*
 * Supplies the real NetClock; the clock's starting point is arbitrary, so its milliseconds only
 * mean something as differences between two readings.
 */
#include "net/net_clock.h"

#include <chrono>
#include <thread>

namespace {

uint64_t steady_ms() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void real_sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

NetClock NetClock::system() {
    return {steady_ms, real_sleep};
}
