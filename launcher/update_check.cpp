// The update check: worker, HTTPS GET through libcurl, release document and
// versions.
//
// The worker is detached and may still be inside libcurl when the process
// exits. Nothing it touches is torn down at exit: its state is its own
// (shared) heap object, libcurl is initialised once and never cleaned up,
// and OpenSSL is told not to free itself from an exit handler.
#include "launcher/update_check.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <climits>
#include <nlohmann/json.hpp>
#include <thread>

#include "launcher/build_settings.h"

namespace {

constexpr size_t kMaxBody = 1048576;
constexpr long kStepTimeoutMs = 5000;

// OpenSSL has to be set up before libcurl: its first initialisation decides whether an exit
// handler is registered, and curl_global_init may trigger that itself. The once_flag lets start
// and https_get both call this from different threads.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

struct Sink {
    std::string* body;
    bool too_big = false;
};

// libcurl calls this for each piece received. The sum is tested before the append, so a body that
// starts empty cannot grow past kMaxBody: with 1048570 bytes held, a piece of 6 fits and one of 7
// ends the transfer.
size_t write_body(char* data, size_t size, size_t count, void* user) {
    Sink* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->body->size() + n > kMaxBody) {
        sink->too_big = true;
        return 0;  // ends the transfer with an error
    }
    sink->body->append(data, n);
    return n;
}

// Runs on the detached worker with its own reference to the state, so the UpdateCheck may be gone
// before it ends. The request and the parsing come before the lock, so newer and finished do not
// wait for the network. latest and done change under one lock: whoever sees done also sees the
// result.
void fetch_task(std::shared_ptr<UpdateCheck::State> state, HttpsRoute route, std::string path) {
    std::string body;
    ReleaseInfo info;
    const bool found = https_get(route, path, &body) && parse_latest_release(body, &info);
    std::lock_guard<std::mutex> lock(state->mutex);
    if (found) state->latest = info;
    state->done = true;
}

}  // namespace

HttpsRoute default_route() {
    return {kApiHost, "", ""};
}

// Each start makes a new State; a worker still running from an earlier start writes to the old one
// and cannot alter this result.
void UpdateCheck::start(const std::string& repository, const HttpsRoute& route) {
    init_curl_once();
    state_ = std::make_shared<State>();
    std::thread(fetch_task, state_, route, "/repos/" + repository + "/releases/latest").detach();
}

void UpdateCheck::fake(const std::string& tag, const std::string& url) {
    state_ = std::make_shared<State>();
    state_->latest = ReleaseInfo{tag, url};
    state_->done = true;
}

std::optional<ReleaseInfo> UpdateCheck::newer(const std::string& current) const {
    if (!state_) return std::nullopt;
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->latest && is_newer(current, state_->latest->tag)) return state_->latest;
    return std::nullopt;
}

bool UpdateCheck::finished() const {
    if (!state_) return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->done;
}

bool https_get(const HttpsRoute& route, const std::string& path, std::string* body) {
    init_curl_once();
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    const std::string url = "https://" + route.host + path;
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/vnd.github+json");
    curl_slist* connect_to = nullptr;
    if (!route.connect_to.empty()) connect_to = curl_slist_append(nullptr, route.connect_to.c_str());
    Sink sink{body};
    bool ok = headers != nullptr;
    // After the first option that fails, ok stays false and the remaining options and the transfer
    // are skipped, while the clean-up at the end still runs.
    auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(curl, opt, value) == CURLE_OK; };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_USERAGENT, "ZV1Recomp");
    set(CURLOPT_NOSIGNAL, 1L);  // time-outs without signals: safe on a worker thread
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);  // moved repositories answer with a redirect
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_MAXREDIRS, 5L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Name resolution and connection, then any 5 s without a byte.
    set(CURLOPT_CONNECTTIMEOUT_MS, kStepTimeoutMs);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, kStepTimeoutMs / 1000);
    set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBody));
    set(CURLOPT_WRITEFUNCTION, write_body);
    set(CURLOPT_WRITEDATA, &sink);
    // A proxy taken from the environment would get in the way of the replaced connection, so all
    // hosts are exempted from it.
    if (connect_to) {
        set(CURLOPT_CONNECT_TO, connect_to);
        set(CURLOPT_NOPROXY, "*");
    }
    if (!route.ca_file.empty()) set(CURLOPT_CAINFO, route.ca_file.c_str());
    long status = 0;
    ok = ok && curl_easy_perform(curl) == CURLE_OK;
    ok = ok && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    ok = ok && !sink.too_big;
    // The handle refers to both lists without copying them, so it is released before they are.
    curl_easy_cleanup(curl);
    curl_slist_free_all(connect_to);
    curl_slist_free_all(headers);
    return ok;
}

bool parse_latest_release(const std::string& text, ReleaseInfo* out) {
    // With exceptions turned off, malformed text gives a discarded value, which is no object and
    // fails the next test.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) return false;
    for (const char* key : {"draft", "prerelease"}) {
        auto it = doc.find(key);
        // An absent flag passes, but null, a number or the text "false" refuses the release just
        // as true does.
        if (it != doc.end() && !(it->is_boolean() && !it->get<bool>())) return false;
    }
    auto tag = doc.find("tag_name");
    auto url = doc.find("html_url");
    if (tag == doc.end() || !tag->is_string() || url == doc.end() || !url->is_string()) return false;
    const std::string address = url->get<std::string>();
    if (address.rfind(kWebPrefix, 0) != 0) return false;
    std::vector<long> version;
    if (!parse_version(tag->get<std::string>(), &version)) return false;
    *out = {tag->get<std::string>(), address};
    return true;
}

bool parse_version(const std::string& text, std::vector<long>* out) {
    if (text.size() > kMaxVersionText) return false;  // no release is named like that
    size_t i = 0;
    if (i < text.size() && (text[i] == 'v' || text[i] == 'V')) ++i;
    if (i == text.size()) return false;
    out->clear();
    for (;;) {
        if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
        long value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            const int digit = text[i++] - '0';
            // Tested before the multiplication, so value cannot overflow even where long has 32
            // bits. For 2147483647 the last digit compares 214748364 with 214748364 and passes;
            // for 2147483648 it compares 214748364 with 214748363 and fails.
            if (value > (INT32_MAX - digit) / 10) return false;  // beyond 32 bits
            value = value * 10 + digit;
        }
        out->push_back(value);
        if (i == text.size()) return true;
        if (text[i] != '.' || i + 1 == text.size()) return false;
        ++i;
    }
}

// Compares component by component, as numbers: "1.2" against "1.2.1" differs in the third place, 0
// against 1, and gives -1, while "v1.2" and "1.2.0" give 0.
int compare_versions(const std::string& a, const std::string& b) {
    std::vector<long> va, vb;
    parse_version(a, &va);
    parse_version(b, &vb);
    for (size_t i = 0; i < std::max(va.size(), vb.size()); ++i) {
        const long x = i < va.size() ? va[i] : 0, y = i < vb.size() ? vb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The candidate must parse in full, since compare_versions ignores faults. The current version is
// not checked: a text with no readable component, such as "dev", counts as 0.
bool is_newer(const std::string& current, const std::string& candidate) {
    std::vector<long> parsed;
    return parse_version(candidate, &parsed) && compare_versions(candidate, current) == 1;
}
