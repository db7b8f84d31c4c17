#include "ofURLFileLoader.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>

#include "kit_clock.h"
#include "kit_runner.h"
#include "kit_time_log.h"
#include "ofKitTestControls.h"
#include "pelorin_build_settings.h"

namespace {

// A transfer whose average speed over the last kFloorWindowNanos of the kit clock stays below
// kFloorBytesPerSecond has no response, and so has one that is not done after kTotalNanos.
constexpr int64_t kSecondNanos = 1000000000;
constexpr int64_t kFloorWindowNanos = 60 * kSecondNanos;
constexpr curl_off_t kFloorBytesPerSecond = 1;
constexpr int64_t kTotalNanos = 5 * 60 * kSecondNanos;
// How often a waiting transfer looks at the loop's end request and its limits (real time).
constexpr int kWaitSliceMs = 50;

std::atomic<int> nextRequestId{0};

std::mutex testCAMutex;
std::string testCABundle;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

bool append(Slist& list, const std::string& entry) {
    curl_slist* extended = curl_slist_append(list.get(), entry.c_str());
    if (extended == nullptr) {
        return false;
    }
    list.release();
    list.reset(extended);
    return true;
}

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct Body {
    CURL* handle = nullptr;
    size_t maxBodyBytes = 0;
    size_t maxErrorBodyBytes = 0;
    std::string bytes;
    std::string tooLarge;  // why a success answer was refused; empty while it was not
    bool cut = false;      // reading ended at maxErrorBodyBytes
    bool stopped = false;  // the loop's end request ended the transfer
    curl_off_t moved = 0;  // bytes received (headers and body) and sent
};

size_t collect(char* data, size_t size, size_t count, void* userdata) {
    auto* body = static_cast<Body*>(userdata);
    size_t bytes = size * count;
    body->moved += static_cast<curl_off_t>(bytes);
    long status = 0;
    curl_easy_getinfo(body->handle, CURLINFO_RESPONSE_CODE, &status);
    bool success = status >= 200 && status <= 299;
    if (success) {
        curl_off_t announced = -1;
        curl_easy_getinfo(body->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        // Refused before it is read when it says its length.
        if (announced > static_cast<curl_off_t>(body->maxBodyBytes)) {
            body->tooLarge = "answer too large (" + std::to_string(announced) + " bytes)";
            return 0;
        }
        if (body->bytes.size() + bytes > body->maxBodyBytes) {
            body->tooLarge =
                "answer too large (over " + std::to_string(body->maxBodyBytes) + " bytes)";
            return 0;
        }
    } else if (body->bytes.size() + bytes > body->maxErrorBodyBytes) {
        body->bytes.append(data, body->maxErrorBodyBytes - body->bytes.size());
        body->cut = true;
        return 0;
    }
    body->bytes.append(data, bytes);
    return bytes;
}

size_t countHeader(char*, size_t size, size_t count, void* userdata) {
    static_cast<Body*>(userdata)->moved += static_cast<curl_off_t>(size * count);
    return size * count;
}

// The bytes a transfer moved, sampled about once a second of the kit clock, as far back as the
// floor's window reaches.
class SpeedFloor {
public:
    explicit SpeedFloor(int64_t start) { samples.push_back({start, 0}); }

    // True once the transfer has run a whole window and moved less than the floor in the last.
    bool under(int64_t now, curl_off_t moved) {
        if (now - samples.back().at >= kSecondNanos) {
            samples.push_back({now, moved});
        }
        while (samples.size() > 1 && samples[1].at <= now - kFloorWindowNanos) {
            samples.pop_front();
        }
        const Sample& windowStart = samples.front();
        return now - windowStart.at >= kFloorWindowNanos &&
               moved - windowStart.moved <
                   kFloorBytesPerSecond * (kFloorWindowNanos / kSecondNanos);
    }

private:
    struct Sample {
        int64_t at;
        curl_off_t moved;
    };
    std::deque<Sample> samples;
};

// Runs the transfer; while it waits it gives up when the loop is asked to end (the stop control
// must not wait for a portal that holds a request), when it moves too slowly, or when it lasts
// too long.
CURLcode perform(CURL* handle, Body& body, std::string& reason) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) {
        reason = "cannot start a transfer";
        return CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_OK;
    const int64_t start = kitclock::nowNanos();
    SpeedFloor floor(start);
    for (;;) {
        if (kitrunner::exitRequested()) {
            reason = "stopped";
            body.stopped = true;
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            reason = "cannot run the transfer";
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            CURLMsg* message = curl_multi_info_read(multi.get(), &left);
            result = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result
                                                                        : CURLE_FAILED_INIT;
            break;
        }
        curl_off_t sent = 0;
        curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &sent);
        int64_t now = kitclock::nowNanos();
        if (floor.under(now, body.moved + sent)) {
            reason = "under 1 byte/s for 60 s";
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        if (now - start >= kTotalNanos) {
            reason = "not done within 5 min";
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, kWaitSliceMs, nullptr);
    }
    curl_multi_remove_handle(multi.get(), handle);
    return result;
}

bool hasLineBreak(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The header lines of a request, or false when a name or value would break the header block.
bool buildHeaders(const ofHttpRequest& request, Slist& headers) {
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || hasLineBreak(name) || hasLineBreak(value) ||
            name.find(':') != std::string::npos) {
            return false;
        }
        hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
        // "Name;" is libcurl's way of sending a header with an empty value.
        if (!append(headers, value.empty() ? name + ";" : name + ": " + value)) {
            return false;
        }
    }
    if (!request.contentType.empty() && !hasContentType) {
        if (hasLineBreak(request.contentType) ||
            !append(headers, "Content-Type: " + request.contentType)) {
            return false;
        }
    }
    return true;
}

// A build to install trusts only the bundle set at build time or the system store; only the
// build for the tests lets a test name another bundle.
std::string caBundle() {
#if PELORIN_TEST_HOOKS
    {
        std::lock_guard<std::mutex> lock(testCAMutex);
        if (!testCABundle.empty()) {
            return testCABundle;
        }
    }
    const char* fromEnvironment = std::getenv("OFKIT_TEST_CA_BUNDLE");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
#endif
    return PELORIN_CA_BUNDLE;
}

// OFKIT_TEST_CONNECT_TO: CURLOPT_CONNECT_TO entries separated by ','; tests' builds only, for a
// build to install a request goes to the host its URL names.
bool buildConnectTo(Slist& connectTo) {
#if PELORIN_TEST_HOOKS
    const char* value = std::getenv("OFKIT_TEST_CONNECT_TO");
    if (value == nullptr) {
        return true;
    }
    std::string entries = value;
    size_t start = 0;
    while (start <= entries.size()) {
        size_t comma = entries.find(',', start);
        std::string entry =
            entries.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!entry.empty() && !append(connectTo, entry)) {
            return false;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return true;
#else
    (void)connectTo;
    return true;
#endif
}

// Why a transfer ended without a response: the loader's own reason, else libcurl's text. A
// redirect to a scheme the request may not use is said to be one.
std::string failure(CURL* handle, CURLcode result, const Body& body, const std::string& reason,
                    const char* errorText) {
    if (!body.tooLarge.empty()) {
        return body.tooLarge;
    }
    if (!reason.empty()) {
        return reason;
    }
    std::string text = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
    long redirects = 0;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);
    if (result == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) {
        return "redirect refused: " + text;
    }
    return text;
}

}  // namespace

ofHttpRequest::ofHttpRequest() : id(nextRequestId++) {}

ofHttpRequest::ofHttpRequest(const std::string& url, const std::string& name, bool saveTo)
    : url(url), name(name), saveTo(saveTo), id(nextRequestId++) {}

ofHttpResponse::ofHttpResponse(const ofHttpRequest& request, const ofBuffer& data, int status,
                               const std::string& error)
    : request(request), data(data), status(status), error(error) {}

ofHttpResponse::ofHttpResponse(const ofHttpRequest& request, int status, const std::string& error)
    : request(request), status(status), error(error) {}

ofURLFileLoader::ofURLFileLoader() {
    initCurlOnce();
}

ofHttpResponse ofURLFileLoader::get(const std::string& url) {
    return handleRequest(ofHttpRequest(url, url));
}

namespace {

// One request, run to its end.
ofHttpResponse runRequest(const ofHttpRequest& request) {
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        return ofHttpResponse(request, -1, "cannot start a transfer");
    }
    Slist headers;
    if (!buildHeaders(request, headers)) {
        return ofHttpResponse(request, -1, "invalid request header");
    }
    Slist connectTo;
    if (!buildConnectTo(connectTo)) {
        return ofHttpResponse(request, -1, "cannot start a transfer");
    }

    CURL* handle = curl.get();
    Body body;
    body.handle = handle;
    body.maxBodyBytes = request.maxBodyBytes;
    body.maxErrorBodyBytes = request.maxErrorBodyBytes;
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that began on TLS stays on it: no redirect may take it to plain HTTP.
    bool secure = request.url.compare(0, 8, "https://") == 0;
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca = caBundle();
    if (!ca.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, ca.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, countHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &body);
    if (headers) {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    }
    if (connectTo) {
        curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
    }
    if (request.timeoutSeconds > 0) {
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(request.timeoutSeconds));
    }
    if (request.method == ofHttpRequest::POST) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }

    std::string reason;
    CURLcode result = perform(handle, body, reason);
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && body.cut)) {
        ofHttpResponse response(request, -1, failure(handle, result, body, reason, errorText));
        response.stopped = body.stopped;
        return response;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    ofBuffer data(body.bytes.data(), body.bytes.size());
    if (request.saveTo && !request.name.empty()) {
        ofBufferToFile(request.name, data, true);
    }
    ofHttpResponse response(request, data, static_cast<int>(status), "");
    if (body.cut) {
        response.bodyCut = true;
        curl_off_t announced = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        response.fullBodyBytes = announced;
    }
    return response;
}

}  // namespace

ofHttpResponse ofURLFileLoader::handleRequest(const ofHttpRequest& request) {
    initCurlOnce();
    kittimelog::request(request.method == ofHttpRequest::POST ? "POST" : "GET", request.url);
    ofHttpResponse response = runRequest(request);
    kittimelog::answer(response.status, response.error);
    return response;
}

ofHttpResponse ofLoadURL(const std::string& url) {
    ofURLFileLoader loader;
    return loader.get(url);
}

ofEvent<ofHttpResponse>& ofURLResponseEvent() {
    static ofEvent<ofHttpResponse> event;
    return event;
}

namespace ofkittest {

void setCABundle(const std::string& path) {
    std::lock_guard<std::mutex> lock(testCAMutex);
    testCABundle = PELORIN_TEST_HOOKS ? path : "";
}

}  // namespace ofkittest
