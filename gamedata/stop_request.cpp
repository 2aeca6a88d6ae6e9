#include "gamedata/stop_request.h"

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_stop_signal{0};

// Stores from a signal handler are safe only on lock-free atomics.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

}  // namespace

void request_stop(int signal) {
    g_stop_signal.store(signal);
    g_stop.store(true);
}

void clear_stop() {
    g_stop.store(false);
    g_stop_signal.store(0);
}

bool stop_requested() {
    return g_stop.load(std::memory_order_relaxed);
}

int stop_signal() {
    return g_stop_signal.load();
}

const std::atomic<bool>* stop_flag() {
    return &g_stop;
}
