#pragma once
// One run of the presence service as a service manager starts it: a fresh folder holding a copy
// of Pelorinsvc and its data folder (the program's data folder is "data" beside its executable),
// a data.bin written with the programs' own writer, the camera-sim daemon with a scene, the local
// HTTPS portal, and the notify socket on which the service reports its states. All stand-in
// clocks run `scale` times faster than real time, so a minute of the service takes seconds. Each
// clock counts from its own start: the service's from the service's, the scene's from
// camera-sim's; the service's kit records its frames and requests in its own time
// (ServiceTimes).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "AppSettings.h"
#include "CameraSimDaemon.h"
#include "child_process.h"
#include "PortalFixture.h"
#include "SavedSettings.h"
#include "ServiceTimes.h"

namespace service_e2e {

using Clock = std::chrono::steady_clock;

inline const char* const kRoomId = "harbour@rooms.pelorin.test";

// A scene of `people` who come in at `from` and stay (seconds of the stand-in clock).
inline std::string peopleFrom(int people, double from) {
    std::ostringstream scene;
    for (int i = 0; i < people; ++i) {
        scene << "person p" << i << " sway 30\n";
    }
    for (int i = 0; i < people; ++i) {
        scene << from << " p" << i << " enter " << 600 + 1300 * i << " 600\n";
    }
    return scene.str();
}

using Child = childprocess::ChildProcess;

// A started child whose standard output and error go to `outputPath` (appended), or whose
// output comes through a pipe; an empty environment value removes that variable.
inline std::unique_ptr<Child> startChild(const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& env,
                                         const std::string& outputPath, bool pipeOutput = false) {
    childprocess::ChildOptions options;
    for (const auto& [name, value] : env) {
        options.environment[name] =
            value.empty() ? std::nullopt : std::optional<std::string>(value);
    }
    options.pipeOutput = pipeOutput;
    if (!pipeOutput) {
        options.outputFile = outputPath;
        options.appendOutput = true;
    }
    options.errorFile = outputPath;
    auto child = std::make_unique<Child>(args, options);
    if (!child->started()) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    return child;
}

// The service manager's end of the notify protocol.
class NotifyListener {
public:
    explicit NotifyListener(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot bind the notify socket " + path);
        }
    }
    ~NotifyListener() {
        close(fd_);
        unlink(path_.c_str());
    }
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    // Every message so far, one entry per line of each datagram ("READY=1", "STATUS=...").
    const std::vector<std::string>& messages() {
        drain(0);
        return lines_;
    }
    // Waits for a line equal to `line`; true when it came within `timeout`.
    bool waitFor(const std::string& line, std::chrono::milliseconds timeout) {
        auto end = Clock::now() + timeout;
        while (true) {
            for (const auto& l : lines_) {
                if (l == line) {
                    return true;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            drain(static_cast<int>(left.count()));
        }
    }

private:
    void drain(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, timeoutMs) > 0) {
            char buffer[4096];
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            std::istringstream in(std::string(buffer, static_cast<size_t>(n)));
            std::string l;
            while (std::getline(in, l)) {
                if (!l.empty()) {
                    lines_.push_back(l);
                }
            }
            timeoutMs = 0;
        }
    }

    std::string path_;
    int fd_ = -1;
    std::vector<std::string> lines_;
};

// How much faster than real time the stand-in clocks run: PELORIN_E2E_SCALE, else a speed the
// build keeps up with under load (sanitized builds are slower, so their clocks run less fast).
inline double defaultScale() {
#if defined(__SANITIZE_THREAD__)
    constexpr double buildScale = 2;
#elif defined(__SANITIZE_ADDRESS__)
    constexpr double buildScale = 4;
#else
    constexpr double buildScale = 12;
#endif
    const char* text = getenv("PELORIN_E2E_SCALE");
    double scale = text ? atof(text) : 0;
    return scale >= 1 && scale <= 60 ? scale : buildScale;
}

struct RunOptions {
    double scale = defaultScale();                        // stand-in clocks' speed
    int64_t clockOffsetMs = 0;                            // where both stand-in clocks start
    std::optional<std::string> scene = peopleFrom(2, 0);  // nullopt: no camera-sim at all
    std::string faults;                                   // fault script of the camera
    bool writeSettings = true;
    SavedSettings settings = [] {
        SavedSettings s;
        s.clientID = portal_test::kClientId;
        s.secret = portal_test::kSecret;
        s.roomId = kRoomId;
        s.roomName = "Harbour";
        s.autoBookMinutes = 1;
        s.autoReleaseMinutes = 1;
        return s;
    }();
    std::vector<std::string> portalBehaviours;       // "endpoint=JSON", as PortalFixture takes them
    std::map<std::string, std::string> environment;  // more for the service, over the run's own
};

// A portal request with the real time at which the portal had read it.
struct SeenRequest {
    portal_test::PortalRequest request;
    Clock::time_point arrived;
};

class ServiceRun {
public:
    explicit ServiceRun(RunOptions options = {}) : options_(std::move(options)) {
        char tmpl[] = "/tmp/pelorin-svc-XXXXXX";
        if (!mkdtemp(tmpl)) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir_ = tmpl;
        std::filesystem::create_directories(dir_ + "/data");
        std::filesystem::copy_file(PELORIN_SERVICE_EXE, dir_ + "/Pelorinsvc");
        portal_test::PortalFixture::Options portalOptions;
        portalOptions.behave = options_.portalBehaviours;
        portal_ = std::make_unique<portal_test::PortalFixture>(portalOptions);
        if (options_.writeSettings) {
            writeSettings(options_.settings);
        }
        if (options_.scene) {
            startCamera(*options_.scene, options_.faults);
        }
        notify_ = std::make_unique<NotifyListener>(dir_ + "/notify");
    }
    ~ServiceRun() {
        service_.reset();
        camera_.reset();
        notify_.reset();
        std::error_code ec;
        const bool keep = getenv("PELORIN_E2E_KEEP") != nullptr;
        if (keep) {
            std::filesystem::copy_file(portal_->recordPath(), dir_ + "/portal-requests.jsonl", ec);
        }
        portal_.reset();
        if (!keep) {
            std::filesystem::remove_all(dir_, ec);
        }
    }
    ServiceRun(const ServiceRun&) = delete;
    ServiceRun& operator=(const ServiceRun&) = delete;

    portal_test::PortalFixture& portal() { return *portal_; }
    NotifyListener& notify() { return *notify_; }
    Child& service() { return *service_; }
    const std::string& dir() const { return dir_; }
    const std::string& cameraName() const {
        static const std::string none;
        return camera_ ? camera_->cameraName() : none;
    }
    double scale() const { return options_.scale; }
    // The camera-sim daemon's process id; 0 without one.
    pid_t cameraPid() const { return camera_ ? camera_->pid() : 0; }

    // Starts Pelorinsvc with the notify socket (or, with asService false, as from a shell).
    void start(bool asService = true) {
        std::string clock = std::to_string(options_.scale);
        if (options_.clockOffsetMs != 0) {
            clock += "," + std::to_string(options_.clockOffsetMs);
        }
        std::map<std::string, std::string> env = {
            {"NOTIFY_SOCKET", asService ? dir_ + "/notify" : ""},
            {"PELORIN_CAMERA_SIM", dir_ + "/camera.sock"},
            {"WIN32_STANDIN_CLOCK", clock},
            {"OFKIT_CLOCK", clock},
            {"OFKIT_TEST_CA_BUNDLE", portal_test::PortalFixture::caPath()},
            {"OFKIT_TEST_CONNECT_TO", portal_->connectTo()},
            {"OFKIT_TEST_TIME_LOG", dir_ + "/kit-times.log"},
        };
        for (const auto& [name, value] : options_.environment) {
            env[name] = value;
        }
        started_ = Clock::now();
        service_ = startChild({dir_ + "/Pelorinsvc"}, env, dir_ + "/service.out");
    }

    // Stand-in seconds since the service was started: at least the service's own clock shows
    // then, which starts once the process runs.
    double serviceSeconds(Clock::time_point t) const {
        return std::chrono::duration<double>(t - started_).count() * options_.scale;
    }
    double serviceSecondsNow() const { return serviceSeconds(Clock::now()); }
    // Stand-in seconds since camera-sim was started: at least its scene's clock shows then.
    double sceneSeconds(Clock::time_point t) const {
        return std::chrono::duration<double>(t - cameraStarted_).count() * options_.scale;
    }
    // The seconds the service's own clock shows at `kitMs`, a time of its kit's record.
    double ownSeconds(uint64_t kitMs) const {
        return static_cast<double>(static_cast<int64_t>(kitMs) - options_.clockOffsetMs) / 1000;
    }

    // What the service's kit has recorded so far.
    ServiceTimes times() const { return ServiceTimes(readFile(dir_ + "/kit-times.log")); }
    // Waits until every request the service began has ended; false after `timeout`.
    bool waitForAnswers(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        auto end = Clock::now() + timeout;
        while (times().inFlight()) {
            if (Clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Polls until the service's own clock has shown `seconds`; false when that has not come
    // by `deadline` seconds since the start.
    bool watchUntilOwnSeconds(double seconds, double deadline) {
        return watchUntil(deadline, [&] { return ownSeconds(times().latestMs()) >= seconds; });
    }
    // Real time for `seconds` on the stand-in clocks.
    std::chrono::milliseconds real(double seconds) const {
        return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000 / options_.scale));
    }

    // Requests the portal received so far, each with the time it had read it.
    const std::vector<SeenRequest>& requests() {
        auto all = portal_->requests();
        for (size_t i = seen_.size(); i < all.size(); ++i) {
            seen_.push_back({all[i], all[i].arrived});
        }
        return seen_;
    }
    std::vector<SeenRequest> presenceReports() {
        std::vector<SeenRequest> out;
        for (const auto& r : requests()) {
            if (r.request.path == "/api/v1.0/accessories/presence/") {
                out.push_back(r);
            }
        }
        return out;
    }
    // Polls the portal's record until `done` holds or `seconds` of stand-in time have passed
    // since the start; true when it held.
    bool watchUntil(double seconds, const std::function<bool()>& done) {
        while (serviceSecondsNow() < seconds) {
            requests();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        requests();
        return done();
    }
    // The same for at most `timeout` of real time: for what is real-time work (the camera's
    // transfers), which a loaded host stretches over any number of the sped-up clocks' seconds.
    bool watchUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
        return watchUntil(serviceSeconds(Clock::now() + timeout), done);
    }
    void watchFor(double seconds) {
        watchUntil(seconds, [] { return false; });
    }

    // Sends SIGTERM (the stop control) and waits for the exit; the exit code or nullopt.
    std::optional<int> stop(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        service_->signal(SIGTERM);
        return service_->wait(timeout);
    }

    std::string serviceLog() const { return readFile(dir_ + "/data/service.log"); }
    // The message texts of service.log's lines at error level, without the timestamp.
    std::vector<std::string> errorLines() const {
        std::vector<std::string> out;
        std::istringstream in(serviceLog());
        std::string line;
        const std::string prefix = "[ error ] ";
        while (std::getline(in, line)) {
            if (line.rfind(prefix, 0) == 0) {
                // "YYYY-MM-DD-HH-MM-SS-mmm" is 23 characters.
                out.push_back(line.size() > prefix.size() + 23 ? line.substr(prefix.size() + 23)
                                                               : line);
            }
        }
        return out;
    }

    // A camera-sim control command ("unplug NAME", "plug NAME", ...); its exit code.
    int cameraControl(const std::vector<std::string>& args) {
        auto rc = startCameraControl(args)->wait(std::chrono::seconds(10));
        return rc ? *rc : -1;
    }

    // How many calls camera-sim holds hanging now; -1 when it does not answer.
    int hangingCameraCalls() {
        auto control = startCameraControl({"hanging"}, true);
        return control->finish() == 0 ? std::atoi(control->output().c_str()) : -1;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    // Its output goes to camera-ctl.out, or through a pipe.
    std::unique_ptr<Child> startCameraControl(const std::vector<std::string>& args,
                                              bool pipeOutput = false) {
        std::vector<std::string> argv = {PELORIN_CAMERA_SIM_EXE, "--socket", dir_ + "/camera.sock",
                                         "ctl"};
        argv.insert(argv.end(), args.begin(), args.end());
        return startChild(argv, {}, dir_ + "/camera-ctl.out", pipeOutput);
    }

    void writeSettings(const SavedSettings& s) {
        nlohmann::json doc;
        putSettings(doc, s);
        std::string error;
        if (!writeSettingsFile(dir_ + "/data/data.bin", settingsText(doc), error)) {
            throw std::runtime_error("cannot write data.bin: " + error);
        }
    }

    void startCamera(const std::string& scene, const std::string& faults) {
        std::ofstream(dir_ + "/scene.txt") << scene;
        std::vector<std::string> args = {PELORIN_CAMERA_SIM_EXE, "--socket", dir_ + "/camera.sock",
                                         "--scene", dir_ + "/scene.txt"};
        if (!faults.empty()) {
            std::ofstream(dir_ + "/faults.txt") << faults;
            args.push_back("--faults");
            args.push_back(dir_ + "/faults.txt");
        }
        childprocess::ChildOptions options;
        options.environment["WIN32_STANDIN_CLOCK"] = std::to_string(options_.scale);
        options.errorFile = dir_ + "/camera.out";
        cameraStarted_ = Clock::now();
        camera_ = std::make_unique<simtest::CameraSimDaemon>(args, options);
    }

    RunOptions options_;
    std::string dir_;
    std::unique_ptr<portal_test::PortalFixture> portal_;
    std::unique_ptr<simtest::CameraSimDaemon> camera_;
    std::unique_ptr<NotifyListener> notify_;
    std::unique_ptr<Child> service_;
    Clock::time_point started_ = Clock::now();
    Clock::time_point cameraStarted_ = Clock::now();
    std::vector<SeenRequest> seen_;
};

}  // namespace service_e2e
