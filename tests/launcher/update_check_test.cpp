// The update check: versions and release documents as tables, then whole
// checks over real TLS against a local server (tests/launcher/
// release_server.py) whose certificates openssl makes here. libcurl's
// connect-to and CA options send the request to the local server while the
// certificate is still checked against the service's host name.
#include "launcher/update_check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "launcher/build_settings.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

TEST(Versions, ParseTable) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<long> parts;  // what is left in the output
    };
    const Case cases[] = {
        {"1.2.3", true, {1, 2, 3}},
        {"v1.2", true, {1, 2}},
        {"V2", true, {2}},
        {"0.10", true, {0, 10}},
        {"", false, {99}},
        {"v", false, {99}},
        {"1..2", false, {1}},
        {"1.2.", false, {1, 2}},
        {".1", false, {}},
        {"1.2a", false, {1, 2}},
        {"1.-2", false, {1}},
        {"vv1", false, {}},
        {"nightly", false, {}},
        {"2147483647", true, {2147483647}},
        {"2147483648", false, {}},
        // At most 32 characters: longer tags are refused before anything is read.
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.14", true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {"v1.2.3.4.5.6.7.8.9.10.11.12.13.14", false, {99}},
        {"0000000000000000000000000000000001", false, {99}},
    };
    for (const Case& c : cases) {
        std::vector<long> out = {99};
        EXPECT_EQ(parse_version(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.parts) << c.text;
    }
}

TEST(Versions, CompareTable) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.2", "1.2.0", 0}, {"v0.2.0", "0.2", 0}, {"0.2.1", "0.2.0", 1}, {"0.10", "0.9", 1},
        {"0.9", "0.10", -1}, {"1", "0.99.99", 1},  {"1.2a", "1.2", 0},    {"", "0", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_TRUE(is_newer("0.2.0", "0.2.1"));
    EXPECT_TRUE(is_newer("0.2.0", "v0.10"));
    EXPECT_FALSE(is_newer("0.2.0", "v0.2"));
    EXPECT_FALSE(is_newer("0.2.0", "0.3a")) << "not a valid version";
    EXPECT_FALSE(is_newer("0.2.0", "0.1.9"));
}

TEST(ReleaseDocument, Table) {
    const std::string web = kWebPrefix;
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {R"({"tag_name":"v1.0","html_url":")" + web + R"(o/r/releases/tag/v1.0"})", true},
        {R"({"tag_name":"v1.0","html_url":")" + web + R"(x","draft":false,"prerelease":false})", true},
        {R"({"tag_name":"v1.0","html_url":")" + web + R"(x","prerelease":true})", false},
        {R"({"tag_name":"v1.0","html_url":")" + web + R"(x","draft":true})", false},
        {R"({"tag_name":"v1.0","html_url":")" + web + R"(x","draft":"false"})", false},
        {R"({"tag_name":"v1.0","html_url":")" + web + R"(x","draft":0})", false},
        {R"({"tag_name":1,"html_url":")" + web + R"(x"})", false},
        {R"({"html_url":")" + web + R"(x"})", false},
        {R"({"tag_name":"v1.0"})", false},
        {R"({"tag_name":"v1.0","html_url":"https://example.com/o/r"})", false},
        {R"({"tag_name":"v1.0","html_url":"http://github.com/o/r"})", false},
        {R"({"tag_name":"v1.0","html_url":"https://github.com.evil.example/o"})", false},
        {R"([{"tag_name":"v1.0"}])", false},
        {"not json", false},
        {"", false},
    };
    for (const Case& c : cases) {
        ReleaseInfo info{"old", "old"};
        EXPECT_EQ(parse_latest_release(c.text, &info), c.ok) << c.text;
        EXPECT_EQ(info.tag, c.ok ? "v1.0" : "old") << c.text;
    }
    // Only a tag the version comparison reads is taken: not a word, not an
    // endless row of parts.
    std::string parts60 = "1";
    for (int i = 1; i < 60; ++i) parts60 += ".1";
    for (const std::string& tag : {std::string("nightly"), parts60, std::string("v1.0 (the big one)")}) {
        ReleaseInfo info{"old", "old"};
        EXPECT_FALSE(
            parse_latest_release(R"({"tag_name":")" + tag + R"(","html_url":")" + web + R"(x"})", &info))
            << tag;
        EXPECT_EQ(info.tag, "old");
    }
}

TEST(UpdateCheckState, FakeAndEmpty) {
    UpdateCheck none;
    EXPECT_FALSE(none.newer("0.2.0"));
    EXPECT_FALSE(none.finished());
    UpdateCheck fake;
    fake.fake("9.9.9", std::string(kReleaseTagUrl) + "9.9.9");
    ASSERT_TRUE(fake.newer("0.2.0"));
    EXPECT_EQ(fake.newer("0.2.0")->url, std::string(kReleaseTagUrl) + "9.9.9");
    EXPECT_FALSE(fake.newer("9.9.9"));
    std::string long_tag = "9";
    for (int i = 1; i < 60; ++i) long_tag += ".9";
    fake.fake(long_tag, kReleaseTagUrl);
    EXPECT_FALSE(fake.newer("0.2.0")) << "an over-long tag is no version";
}

// Runs a command line; true when it exits with 0.
bool sh(const std::string& cmd) {
    return std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0;
}

// The local release server and its certificates, for the whole suite.
class LocalRelease : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // ctest runs each test of this suite in its own process at the same
        // time: each process gets its own certificates and server.
        dir = test_files::fresh_dir("update_check_certs_" + std::to_string(getpid()));
        const std::string d = dir.string();
        // A test authority, a server certificate it signs for the API host,
        // and a self-signed one for the same host that nobody trusts.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        test_files::write_file(dir / "ext.cnf", "subjectAltName=DNS:" + std::string(kApiHost) + "\n");
        ASSERT_TRUE(sh("cd '" + d + "' && openssl req -x509" + ec +
                       " -keyout ca.key -out ca.pem -days 2 -subj '/CN=zv test authority'"));
        ASSERT_TRUE(sh("cd '" + d + "' && openssl req" + ec +
                       " -keyout srv.key -out srv.csr -subj '/CN=" + kApiHost +
                       "' && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial" +
                       " -out srv.pem -days 2 -extfile ext.cnf"));
        ASSERT_TRUE(sh("cd '" + d + "' && openssl req -x509" + ec +
                       " -keyout other.key -out other.pem -days 2" + " -subj '/CN=" + kApiHost +
                       "' -addext 'subjectAltName=DNS:" + kApiHost + "'"));
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        server = fork();
        if (server == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            const std::string script = std::string(ZV_SOURCE_DIR) + "/tests/launcher/release_server.py";
            execlp("python3", "python3", script.c_str(), (d + "/srv.pem").c_str(), (d + "/srv.key").c_str(),
                   (d + "/other.pem").c_str(), (d + "/other.key").c_str(), (char*)nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        server_stdin = in[1];
        FILE* f = fdopen(out[0], "r");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fscanf(f, "%d %d %d", &trusted_port, &untrusted_port, &stalled_port), 3);
        std::fclose(f);
    }
    static void TearDownTestSuite() {
        if (server_stdin >= 0) close(server_stdin);  // the server ends when its input closes
        if (server > 0) waitpid(server, nullptr, 0);
        fs::remove_all(dir);
    }

    static HttpsRoute route(int port, const std::string& host = kApiHost) {
        return {host, host + ":443:127.0.0.1:" + std::to_string(port), (dir / "ca.pem").string()};
    }

    static inline fs::path dir;
    static inline pid_t server = -1;
    static inline int server_stdin = -1;
    static inline int trusted_port = 0, untrusted_port = 0, stalled_port = 0;
};

// Whole checks, all at once: each on its own detached worker, each ending
// with the notice it should give ("" none).
TEST_F(LocalRelease, ChecksGiveTheRightNotice) {
    struct Case {
        std::string name;
        HttpsRoute route;
        std::string notice;
    };
    std::vector<Case> cases = {
        {"newer", route(trusted_port), "v0.3.0"},
        {"newer-minor", route(trusted_port), "0.10"},
        {"equal", route(trusted_port), ""},
        {"equal-short", route(trusted_port), ""},
        {"older", route(trusted_port), ""},
        {"word", route(trusted_port), ""},
        {"draft", route(trusted_port), ""},
        {"prerelease", route(trusted_port), ""},
        {"draft-text", route(trusted_port), ""},
        {"elsewhere", route(trusted_port), ""},
        {"missing", route(trusted_port), ""},
        {"exact-mib", route(trusted_port), "v9.0.0"},
        {"over-mib", route(trusted_port), ""},
        {"moved", route(trusted_port), "v0.3.0"},
        {"moved-plain", route(trusted_port), ""},
        {"newer", route(untrusted_port), ""},                 // certificate from an unknown authority
        {"newer", route(trusted_port, "wrong.example"), ""},  // certificate for another host
        {"newer", route(stalled_port), ""},                   // never answers
    };
    // Every check ends by itself, the stalled one by the step time-out
    // (a check that never ends is the suite's time-out).
    std::vector<UpdateCheck> checks(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) checks[i].start("test/" + cases[i].name, cases[i].route);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name + " on " + cases[i].route.connect_to);
        while (!checks[i].finished()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto notice = checks[i].newer("0.2.0");
        EXPECT_EQ(notice ? notice->tag : "", cases[i].notice);
        if (notice) {
            EXPECT_EQ(notice->url, "https://github.com/test/r/releases/tag/" + cases[i].notice);
        }
    }
}

TEST_F(LocalRelease, GetReturnsTheBodyOnlyFor200) {
    std::string body;
    EXPECT_TRUE(https_get(route(trusted_port), "/repos/test/equal/releases/latest", &body));
    EXPECT_NE(body.find("\"tag_name\": \"0.2.0\""), std::string::npos) << body;
    EXPECT_FALSE(https_get(route(trusted_port), "/repos/test/missing/releases/latest", &body));
    body.clear();
    EXPECT_TRUE(https_get(route(trusted_port), "/repos/test/exact-mib/releases/latest", &body));
    EXPECT_EQ(body.size(), 1048576u);
}

// Leaving main while the worker is inside libcurl (connecting, in the TLS
// handshake, reading) ends the process normally.
TEST_F(LocalRelease, ProcessExitsCleanlyWhileTheWorkerRuns) {
    const std::string ca = (dir / "ca.pem").string();
    int busy = 0;
    for (int port : {stalled_port, trusted_port}) {
        for (const char* wait_ms : {"0", "1", "3", "10", "40"}) {
            const HttpsRoute r = route(port);
            const std::string cmd = std::string("'") + ZV_UPDATE_PROBE + "' '" + r.host + "' '" +
                                    r.connect_to + "' '" + ca + "' test/over-mib " + wait_ms;
            const int status = std::system(cmd.c_str());
            ASSERT_TRUE(WIFEXITED(status)) << cmd;
            ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3) << cmd;
            busy += WEXITSTATUS(status) == 0;
        }
    }
    EXPECT_GE(busy, 5) << "at least the stalled runs left main while the worker was busy";
}

}  // namespace
