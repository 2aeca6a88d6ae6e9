// The build id that the online handshake compares.
#pragma once

#include <cstdint>

// The id of this program on game data with fingerprint `content_hash`
// (Machine::content_hash): the fingerprint, this build's version and the
// commit it was built from, so builds of different commits refuse each
// other.
uint64_t program_build_id(uint64_t content_hash);
