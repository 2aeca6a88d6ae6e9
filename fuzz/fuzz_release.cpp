// The release document of the update check: parse_latest_release on any
// body the server may send, then the version comparison the launcher makes
// with its tag. A refusal leaves the caller's record as it was; an accepted
// document names a page on the hosting service's web host.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "launcher/build_settings.h"
#include "launcher/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    ReleaseInfo info{"untouched", "untouched"};
    if (!parse_latest_release(body, &info)) {
        FUZZ_CHECK(info.tag == "untouched" && info.url == "untouched");
        return 0;
    }
    FUZZ_CHECK(info.url.rfind(kWebPrefix, 0) == 0);
    // The comparison is a strict order: never newer than itself, and at
    // most one of two versions is newer than the other.
    FUZZ_CHECK(!is_newer(info.tag, info.tag));
    FUZZ_CHECK(!(is_newer("0.1.0", info.tag) && is_newer(info.tag, "0.1.0")));
    return 0;
}
