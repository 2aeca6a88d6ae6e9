// Settings of one online session, as given on the command line or in game.ini.
#pragma once

#include <cstdint>
#include <string>

struct NetConfig {
    bool local_test = false;   // local rollback test: no network, both players local
    int32_t test_depth = 0;    // frames rolled back by the local test
    bool host = true;          // this side is the host (player 1)
    std::string peer;          // host name or address the guest connects to
    int32_t port = 7845;       // UDP port: bound by the host, contacted by the guest
    int32_t delay = 2;         // input delay in frames
    int32_t max_rollback = 8;  // most frames run ahead of the confirmed remote input
    int32_t lag_ms = 0;        // artificial send latency
    int32_t loss_pct = 0;      // artificial datagram loss in percent
    int32_t timeout_s = 120;   // connect time-out in seconds
};
