/*
 * Starts a portal.py process per fixture, reads its listening and control ports from its first
 * output line, and exports the redirect text for the lifetime of the object. The constructor needs
 * a fixed order: certificates first, then a temporary record folder, then the portal, then the
 * environment variable, which depends on the port. Tests steer the running portal through HTTP
 * posts to its control port (setBehaviour, queueBehaviour, setRooms, setAccounts). They check what
 * the code under test sent by parsing the JSON-lines record file with requests(). The destructor
 * stops the portal, restores the variable and removes the record.
 */
#pragma once
// Starts the local HTTPS test portal (portal.py) for one test, points the kit's URL loader at it
// (OFKIT_TEST_CONNECT_TO) and reads back what it recorded. Link the target `portal_fixture`.

#include <curl/curl.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "pelorin_build_settings.h"

namespace portal_test {

// The test account the portal accepts unless told otherwise.
inline const char* const kClientId = "pelorin-test-client-0123456789abcdefghijklmnopq";
inline const char* const kSecret =
    "pelorin-test-secret-"
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline const char* const kToken = "Tk9pelorinTestToken0123456789Z";

// One recorded request, filled only by requests() from one line of the record file.
struct PortalRequest {
    std::string method;
    std::string path;
    // Kept in the order and case the portal recorded, duplicates included, so a lookup by name
    // finds the first match.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When the portal had read it whole (steady_clock is CLOCK_MONOTONIC, as the portal's clock).
    std::chrono::steady_clock::time_point arrived;

    // The value of the first header of that name (case-insensitive), or "" when there is none.
    std::string header(const std::string& name) const {
        for (const auto& h : headers) {
            if (strcasecmp(h.first.c_str(), name.c_str()) == 0) {
                return h.second;
            }
        }
        return "";
    }
    // Needed because header() returns "" both for a missing header and for one that is present
    // with an empty value.
    bool hasHeader(const std::string& name) const {
        for (const auto& h : headers) {
            if (strcasecmp(h.first.c_str(), name.c_str()) == 0) {
                return true;
            }
        }
        return false;
    }
};

class PortalFixture {
public:
    // Each account field defaults to the constants above and is passed to portal.py as its own
    // command-line option.
    struct Options {
        std::string clientId = kClientId;
        std::string secret = kSecret;
        std::string token = kToken;
        // Initial behaviours, "endpoint=JSON" (see tests/portal/README.md).
        std::vector<std::string> behave;
        // Answers without the delayed acknowledgement's wait (--no-delay).
        bool noDelay = false;
    };

    // True when this build trusts the local test CA; otherwise `why` says what is set instead.
    static bool usable(std::string* why = nullptr) {
        // An exact string comparison, so the same file reached by a differently spelled path
        // counts as not usable.
        if (std::string(PELORIN_CA_BUNDLE) != caPath()) {
            if (why) {
                *why = "the build trusts '" + std::string(PELORIN_CA_BUNDLE) +
                       "', not the local test CA";
            }
            return false;
        }
        return true;
    }
    static std::string certDir() { return PELORIN_PORTAL_CERT_DIR; }
    static std::string caPath() { return certDir() + "/ca.pem"; }

    // Makes the certificates when missing (safe to run from parallel tests).
    static void makeCerts() {
        // bash is found through PATH, and the script gets the certificate folder and the portal
        // host as its two arguments; any nonzero status becomes an exception.
        std::string script = std::string(PELORIN_PORTAL_SOURCE_DIR) + "/make-certs.sh";
        if (childprocess::runToEnd({"bash", script, certDir(), PELORIN_PORTAL_HOST}, onPath()) !=
            0) {
            throw std::runtime_error("make-certs.sh failed");
        }
    }

    PortalFixture() : PortalFixture(Options()) {}
    explicit PortalFixture(Options options) : options_(std::move(options)) {
        makeCerts();
        // mkdtemp replaces the XXXXXX in place, so the array must be writable and its final text
        // becomes dir_.
        char tmpl[] = "/tmp/pelorin-portal-XXXXXX";
        if (!mkdtemp(tmpl)) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir_ = tmpl;
        recordPath_ = dir_ + "/requests.jsonl";
        // start() throws before the variable below is touched, so a portal that fails to start
        // leaves the environment as it was.
        start();
        const char* old = getenv("OFKIT_TEST_CONNECT_TO");
        // Remembers "unset" apart from "set to empty", so the destructor can restore exactly one
        // or the other.
        hadConnectTo_ = old != nullptr;
        oldConnectTo_ = old ? old : "";
        setenv("OFKIT_TEST_CONNECT_TO", connectTo().c_str(), 1);
    }
    ~PortalFixture() {
        stop();
        if (hadConnectTo_) {
            setenv("OFKIT_TEST_CONNECT_TO", oldConnectTo_.c_str(), 1);
        } else {
            unsetenv("OFKIT_TEST_CONNECT_TO");
        }
        // The record file is removed first because rmdir only deletes an empty folder.
        unlink(recordPath_.c_str());
        rmdir(dir_.c_str());
    }
    PortalFixture(const PortalFixture&) = delete;
    PortalFixture& operator=(const PortalFixture&) = delete;

    int port() const { return port_; }
    int controlPort() const { return controlPort_; }
    const std::string& recordPath() const { return recordPath_; }
    const Options& options() const { return options_; }
    // curl CONNECT_TO text that sends https://<portal host>/ to this portal.
    std::string connectTo() const {
        return std::string(PELORIN_PORTAL_HOST) + ":443:127.0.0.1:" + std::to_string(port_);
    }

    // Replaces the behaviour of "token", "devices" or "presence".
    void setBehaviour(const std::string& endpoint, const nlohmann::json& behaviour) {
        control("/behaviour/" + endpoint, behaviour);
    }
    // Adds a behaviour used once, by the next request to that endpoint, before the set one.
    void queueBehaviour(const std::string& endpoint, const nlohmann::json& behaviour) {
        control("/queue/" + endpoint, behaviour);
    }
    // The rooms of the default device list: [{"name": ..., "email": ...}, ...].
    void setRooms(const nlohmann::json& rooms) { control("/rooms", rooms); }
    // Further accounts, each with its own token and rooms:
    // [{"client_id": ..., "secret": ..., "token": ..., "rooms": [...]}, ...].
    void setAccounts(const nlohmann::json& accounts) { control("/accounts", accounts); }

    // Every request recorded so far, in arrival order.
    std::vector<PortalRequest> requests() const {
        // nlohmann::json::parse throws on a line that is not JSON, and at() throws when a field is
        // missing, so one malformed record fails the whole call.
        std::vector<PortalRequest> out;
        std::ifstream in(recordPath_);
        std::string line;
        while (std::getline(in, line)) {
            auto j = nlohmann::json::parse(line);
            PortalRequest r;
            r.method = j.at("method").get<std::string>();
            r.path = j.at("path").get<std::string>();
            r.body = j.at("body").get<std::string>();
            // The portal writes "at" as seconds in a double; it is turned into a steady_clock
            // duration so it can be compared with steady_clock::now() taken in the test.
            r.arrived = std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(j.at("at").get<double>())));
            for (const auto& h : j.at("headers")) {
                r.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
            }
            out.push_back(std::move(r));
        }
        return out;
    }

private:
    // Takes the options by value so a caller's options get path search added without being
    // changed.
    static childprocess::ChildOptions onPath(childprocess::ChildOptions options = {}) {
        options.searchPath = true;
        return options;
    }

    void start() {
        std::vector<std::string> args = {PELORIN_PORTAL_PYTHON,
                                         std::string(PELORIN_PORTAL_SOURCE_DIR) + "/portal.py",
                                         "--cert-dir",
                                         certDir(),
                                         "--record",
                                         recordPath_,
                                         "--client-id",
                                         options_.clientId,
                                         "--secret",
                                         options_.secret,
                                         "--token",
                                         options_.token};
        // Each behaviour becomes its own "--behave" option, in the order given.
        for (const auto& b : options_.behave) {
            args.push_back("--behave");
            args.push_back(b);
        }
        if (options_.noDelay) {
            args.push_back("--no-delay");
        }
        portal_ =
            std::make_unique<childprocess::ChildProcess>(args, onPath(childprocess::pipedOutput()));
        if (!portal_->started()) {
            throw std::runtime_error("cannot start " + args[0]);
        }
        // Waits at most 20 seconds for the first line, which must read like "PORT 40123 CONTROL
        // 40124"; that example sets port_ to 40123 and controlPort_ to 40124.
        const std::string line = portal_->readLine(std::chrono::seconds(20));
        if (sscanf(line.c_str(), "PORT %d CONTROL %d", &port_, &controlPort_) != 2) {
            // Ends the portal before throwing, because the destructor does not run when the
            // constructor throws.
            stop();
            throw std::runtime_error("the test portal did not start: '" + line + "'");
        }
    }

    void stop() {
        // The null check makes a second call do nothing, for example the destructor after start()
        // has already stopped it.
        if (portal_) {
            portal_->signal(SIGTERM);
            // Ten seconds are allowed for an orderly end before the process is killed outright.
            if (!portal_->wait(std::chrono::seconds(10))) {
                portal_->kill9();
            }
            portal_.reset();
        }
    }

    // libcurl's write callback: it appends each chunk to the std::string passed as WRITEDATA, and
    // returning the full byte count tells curl that every byte was taken.
    static size_t collect(char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    }

    // Posts `value` as JSON to the control port and throws unless the transfer succeeds with
    // status 200; the exception text carries whatever the portal answered.
    void control(const std::string& path, const nlohmann::json& value) {
        std::string url = "http://127.0.0.1:" + std::to_string(controlPort_) + path;
        std::string body = value.dump();
        std::string answer;
        CURL* curl = curl_easy_init();
        if (!curl) {
            throw std::runtime_error("curl_easy_init failed");
        }
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &PortalFixture::collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        // Keeps any proxy set in the environment from receiving this loopback request.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        if (rc != CURLE_OK || status != 200) {
            throw std::runtime_error("portal control " + path + " failed: " + answer);
        }
    }

    Options options_;
    std::string dir_;
    std::string recordPath_;
    std::unique_ptr<childprocess::ChildProcess> portal_;
    int port_ = 0;
    int controlPort_ = 0;
    bool hadConnectTo_ = false;
    std::string oldConnectTo_;
};

}  // namespace portal_test
