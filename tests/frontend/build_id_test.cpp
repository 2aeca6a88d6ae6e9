// The build id of this program: it carries the commit the sources were
// built from (as git reports it), so builds of two commits refuse each
// other at the handshake.
#include "frontend/build_id.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "frontend/version.h"
#include "net/net_session.h"

namespace {

// HEAD of the source tree as git prints it; "unknown" outside a checkout
// (a source archive).
std::string source_commit() {
    if (!std::filesystem::exists(std::filesystem::path(ZV_SOURCE_DIR) / ".git")) return "unknown";
    std::string out;
    if (FILE* p = popen("git -C '" ZV_SOURCE_DIR "' rev-parse HEAD 2>/dev/null", "r")) {
        char buf[128];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

TEST(BuildId, CarriesTheCommitOfTheSources) {
    const std::string commit = source_commit();
    ASSERT_FALSE(commit.empty());
    EXPECT_EQ(std::string(kCommit), commit) << "the version header is refreshed by every build";
    EXPECT_STREQ(kVersion, "0.2.0");
    for (uint64_t content : {uint64_t{0}, uint64_t{0x0123456789ABCDEF}}) {
        EXPECT_EQ(program_build_id(content), net_build_id(content, "0.2.0", commit.c_str()));
        EXPECT_NE(program_build_id(content), net_build_id(content, "0.2.0", "$commit"));
    }
    // Two commits, two ids.
    const char* a = "df44d8e3f86c248811f8211442a525b16bcf5fd6";
    const char* b = "df44d8e3f86c248811f8211442a525b16bcf5fd7";
    EXPECT_NE(net_build_id(7, "0.2.0", a), net_build_id(7, "0.2.0", b));
}
