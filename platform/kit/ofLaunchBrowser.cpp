// ofLaunchBrowser: checks the link, then hands it to the desktop's opener as one argument of an
// argument list (never through a shell).

#include <spawn.h>
#include <sys/wait.h>
#include <uriparser/Uri.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ofLog.h"
#include "pelorin_build_settings.h"
#include "ofUtils.h"

extern char** environ;

namespace {

std::string lowercase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string rangeText(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) {
        return {};
    }
    return std::string(range.first, range.afterLast);
}

// Percent-encodes the query's characters that are not unreserved or its separators.
std::string encodeQuery(const std::string& url) {
    size_t question = url.find('?');
    if (question == std::string::npos) {
        return url;
    }
    size_t hash = url.find('#', question);
    std::string out = url.substr(0, question + 1);
    size_t end = hash == std::string::npos ? url.size() : hash;
    for (size_t i = question + 1; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (std::isalnum(c) || std::strchr("-._~=&%+", c) != nullptr) {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    if (hash != std::string::npos) {
        out += url.substr(hash);
    }
    return out;
}

// Empty when the link may be opened, else why not.
std::string checkLink(const std::string& url) {
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) {
            return "blank or control character";
        }
    }
    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriA(&uri, url.c_str(), &errorPos) != URI_SUCCESS) {
        return "not a valid link";
    }
    std::string scheme = lowercase(rangeText(uri.scheme));
    bool hasHost = uri.hostText.first != nullptr && uri.hostText.first != uri.hostText.afterLast;
    bool hasPath = uri.pathHead != nullptr;
    uriFreeUriMembersA(&uri);
    if (scheme == "http" || scheme == "https") {
        return hasHost ? "" : "no host";
    }
    if (scheme == "mailto") {
        return hasPath ? "" : "no address";
    }
    return "only http, https and mailto links are opened";
}

// The link as shown in a log line: printable ASCII only, and not too long.
std::string printable(const std::string& url) {
    std::string out;
    for (unsigned char c : url.substr(0, 200)) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return url.size() > 200 ? out + "..." : out;
}

}  // namespace

void ofLaunchBrowser(const std::string& givenUrl, bool uriEncodeQuery) {
    std::string url = uriEncodeQuery ? encodeQuery(givenUrl) : givenUrl;
    std::string refusal = checkLink(url);
    if (!refusal.empty()) {
        ofLogError("ofLaunchBrowser") << "refused \"" << printable(url) << "\": " << refusal;
        return;
    }
    const char* override = PELORIN_TEST_HOOKS ? std::getenv("OFKIT_BROWSER") : nullptr;
    std::string program = override != nullptr && *override != '\0' ? override : "xdg-open";

    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    int result = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (result != 0) {
        ofLogError("ofLaunchBrowser")
            << "cannot start " << program << ": " << std::strerror(result);
        return;
    }
    // The opener may keep running (a browser in the foreground): reap it off the caller's thread.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}
