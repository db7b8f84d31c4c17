#pragma once
// One run of the presence service as a service manager starts it: a fresh folder holding a copy
// of Pelorinsvc and its data folder (the program's data folder is "data" beside its executable),
// a data.bin written with the programs' own writer, the camera-sim daemon with a scene, the local
// HTTPS portal, and the notify socket on which the service reports its states. All stand-in
// clocks run `scale` times faster than real time, so a minute of the service takes seconds.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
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
#include "PortalFixture.h"
#include "SavedSettings.h"

extern char** environ;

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

// A started child process; killed when still running at destruction.
class Child {
public:
    Child() = default;
    Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::string& outputPath, int* stdoutPipe = nullptr) {
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            std::string text = *e;
            auto eq = text.find('=');
            if (eq != std::string::npos) {
                vars[text.substr(0, eq)] = text.substr(eq + 1);
            }
        }
        for (const auto& [k, v] : env) {
            if (v.empty()) {
                vars.erase(k);
            } else {
                vars[k] = v;
            }
        }
        std::vector<std::string> envText;
        for (const auto& [k, v] : vars) {
            envText.push_back(k + "=" + v);
        }
        std::vector<char*> argv, envp;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        for (const auto& e : envText) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int fds[2] = {-1, -1};
        if (stdoutPipe) {
            if (pipe2(fds, O_CLOEXEC) != 0) {
                throw std::runtime_error("pipe failed");
            }
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0600);
        }
        posix_spawn_file_actions_addopen(&actions, 2, outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        int rc = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (stdoutPipe) {
            close(fds[1]);
            *stdoutPipe = fds[0];
        }
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + args[0]);
        }
    }
    ~Child() { kill9(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running() { return pid_ > 0 && !status_ && !poll(0); }
    void signal(int number) const {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, number);
        }
    }
    // The exit code once the child ended within `timeout`; -1 for a signal, nullopt if still
    // running.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        auto end = Clock::now() + timeout;
        while (!poll(0) && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!status_) {
            return std::nullopt;
        }
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }
    void kill9() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            int s = 0;
            waitpid(pid_, &s, 0);
            status_ = s;
        }
    }

private:
    bool poll(int) {
        if (status_) {
            return true;
        }
        int s = 0;
        if (pid_ > 0 && waitpid(pid_, &s, WNOHANG) == pid_) {
            status_ = s;
            return true;
        }
        return false;
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
};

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
    std::vector<std::string> portalBehaviours;  // "endpoint=JSON", as PortalFixture takes them
};

// A portal request with the real time it was first seen.
struct SeenRequest {
    portal_test::PortalRequest request;
    Clock::time_point seen;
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
        if (camera_) {
            camera_->signal(SIGTERM);
            camera_->wait(std::chrono::seconds(5));
        }
        camera_.reset();
        if (cameraOut_ >= 0) {
            close(cameraOut_);
        }
        notify_.reset();
        portal_.reset();
        std::error_code ec;
        if (!getenv("PELORIN_E2E_KEEP")) {
            std::filesystem::remove_all(dir_, ec);
        }
    }
    ServiceRun(const ServiceRun&) = delete;
    ServiceRun& operator=(const ServiceRun&) = delete;

    portal_test::PortalFixture& portal() { return *portal_; }
    NotifyListener& notify() { return *notify_; }
    Child& service() { return *service_; }
    const std::string& dir() const { return dir_; }
    const std::string& cameraName() const { return cameraName_; }
    double scale() const { return options_.scale; }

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
        };
        started_ = Clock::now();
        service_ = std::make_unique<Child>(std::vector<std::string>{dir_ + "/Pelorinsvc"}, env,
                                           dir_ + "/service.out");
    }

    // Stand-in seconds since the service was started.
    double serviceSeconds(Clock::time_point t) const {
        return std::chrono::duration<double>(t - started_).count() * options_.scale;
    }
    double serviceSecondsNow() const { return serviceSeconds(Clock::now()); }
    // Real time for `seconds` on the stand-in clocks.
    std::chrono::milliseconds real(double seconds) const {
        return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000 / options_.scale));
    }

    // Requests the portal received so far, each with the time it was first seen here.
    const std::vector<SeenRequest>& requests() {
        auto now = Clock::now();
        auto all = portal_->requests();
        for (size_t i = seen_.size(); i < all.size(); ++i) {
            seen_.push_back({all[i], now});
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
        std::vector<std::string> argv = {PELORIN_CAMERA_SIM_EXE, "--socket", dir_ + "/camera.sock",
                                         "ctl"};
        argv.insert(argv.end(), args.begin(), args.end());
        Child ctl(argv, {}, dir_ + "/camera-ctl.out");
        auto rc = ctl.wait(std::chrono::seconds(10));
        return rc ? *rc : -1;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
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
        int out = -1;
        camera_ =
            std::make_unique<Child>(args,
                                    std::map<std::string, std::string>{
                                        {"WIN32_STANDIN_CLOCK", std::to_string(options_.scale)}},
                                    dir_ + "/camera.out", &out);
        // "camera-sim: serving PATH (NAME)" once it listens.
        std::string line;
        char c = 0;
        pollfd p{out, POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0 && read(out, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        cameraOut_ = out;  // kept open: the daemon may still write to it
        auto open = line.rfind('(');
        if (line.rfind("camera-sim: serving", 0) != 0 || open == std::string::npos) {
            throw std::runtime_error("camera-sim did not start: '" + line + "'");
        }
        cameraName_ = line.substr(open + 1, line.size() - open - 2);
    }

    RunOptions options_;
    std::string dir_;
    std::unique_ptr<portal_test::PortalFixture> portal_;
    std::unique_ptr<Child> camera_;
    std::unique_ptr<NotifyListener> notify_;
    std::unique_ptr<Child> service_;
    std::string cameraName_;
    int cameraOut_ = -1;
    Clock::time_point started_ = Clock::now();
    std::vector<SeenRequest> seen_;
};

}  // namespace service_e2e
