// The build id from the version header written at build time.
#include "frontend/build_id.h"

#include "frontend/version.h"
#include "net/net_session.h"

uint64_t program_build_id(uint64_t content_hash) {
    return net_build_id(content_hash, kVersion, kCommit);
}
