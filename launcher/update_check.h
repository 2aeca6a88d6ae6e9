// The check for a newer release: one HTTPS GET of the project's latest
// release document on a detached worker, the document's checks and the
// version comparison. Every failure simply means no notice.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct ReleaseInfo {
    std::string tag;  // a version text, often with a leading "v"
    std::string url;  // the release's web page
};

// Where the GET goes. The defaults are the real service; tests point the
// connection at a local server (connect_to, "HOST:PORT:ADDR:PORT") and
// trust their own certificate authority (ca_file), with the certificate
// still checked against `host`.
struct HttpsRoute {
    std::string host;
    std::string connect_to;
    std::string ca_file;
};
HttpsRoute default_route();

class UpdateCheck {
  public:
    struct State {
        std::mutex mutex;
        std::optional<ReleaseInfo> latest;
        bool done = false;  // the worker has finished
    };

    // Starts the check for `repository` ("owner/name") on a detached worker.
    void start(const std::string& repository, const HttpsRoute& route = default_route());
    // Pretends that the release (tag, url) was found; no network use.
    void fake(const std::string& tag, const std::string& url);
    // The latest release when it is newer than `current`.
    std::optional<ReleaseInfo> newer(const std::string& current) const;
    // The worker has ended (always true after fake, false before start).
    bool finished() const;

  private:
    std::shared_ptr<State> state_;
};

// One GET of `path` on `route`: true with the body when the status is 200
// and the body is at most 1 MiB.
bool https_get(const HttpsRoute& route, const std::string& path, std::string* body);

// The release document: a JSON object, not a draft nor a prerelease (both
// booleans when present), a string tag_name that is a version text
// (parse_version) and an html_url on the hosting service's web host.
bool parse_latest_release(const std::string& text, ReleaseInfo* out);

// The longest version text taken: a release tag longer than this is no
// version (and would not fit the launcher's header line).
inline constexpr size_t kMaxVersionText = 32;

// "1.2.3", "v1.2", "V2": decimal components joined by ".", at most
// kMaxVersionText characters in all. On a fault the components read so far
// stay in *out; an empty or over-long text leaves it untouched.
bool parse_version(const std::string& text, std::vector<long>* out);
// -1, 0 or 1; missing components count as 0.
int compare_versions(const std::string& a, const std::string& b);
bool is_newer(const std::string& current, const std::string& candidate);
