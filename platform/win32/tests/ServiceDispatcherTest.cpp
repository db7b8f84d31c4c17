/*
 * Checks the service dispatcher by running the probe program in its service mode as a child and
 * acting as the service manager on a Unix datagram socket named by NOTIFY_SOCKET. Each case reads
 * the start-pending and running reports, sends signals and reads the reports each one must cause.
 * It then searches the child's output for some lines in order and for others anywhere. The
 * expected output pairs SIGTERM with control 1, SIGUSR1 with control 2 and SIGUSR2 with control 5.
 * Other tests cover a missing manager, a service that never registers, and calls made outside any
 * dispatched service.
 */
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "windows.h"

namespace {

// The service manager's end of the notify protocol: a datagram socket in a fresh folder.
class NotifySocket {
public:
    NotifySocket() {
        char folderTemplate[] = "/tmp/win32-notify-XXXXXX";
        folder_ = mkdtemp(folderTemplate);
        path_ = folder_ + "/notify";
        // SOCK_CLOEXEC keeps the descriptor out of the service child, which can reach the socket
        // only through its path.
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() {
        close(fd_);
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    bool bound() const { return bound_; }
    const std::string& path() const { return path_; }

    // The next message, or nullopt when none came within `timeoutMs`.
    std::optional<std::string> next(int timeoutMs = 10000) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout returns 0 and an error returns -1, and both count as no message, so next(0)
        // only checks what is already queued.
        if (poll(&p, 1, timeoutMs) <= 0) {
            return std::nullopt;
        }
        char buffer[4096];
        // Each recv takes one whole datagram, so a report of several assignments, such as READY=1
        // with STATUS=running, comes back as one string.
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, n));
    }

private:
    std::string folder_;
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

// A signal sent to the running service and the messages it must cause (none: the control is
// not accepted, and nothing is reported for a while).
struct Step {
    int signal;
    std::vector<std::string> messages;
};

struct DispatcherCase {
    const char* name;
    const char* accepts;
    const char* exitCode;
    std::vector<Step> steps;
    std::vector<std::string> outputLines;  // lines the service prints, in this order
    std::vector<std::string> absentLines;
};

// The first report of each stop, sent by the control handler before STATUS=stopped follows.
const std::string kStopPending = "STOPPING=1\nSTATUS=stop pending";

const DispatcherCase kCases[] = {
    {"stop",
     "stop",
     "0",
     {{SIGTERM, {kStopPending, "STATUS=stopped"}}},
     {"control 1", "on the dispatcher's thread 1", "dispatcher returned 1"},
     {}},
    {"shutdown with an exit code",
     "all",
     "7",
     {{SIGUSR2, {kStopPending, "STATUS=stopped\nEXIT_STATUS=7"}}},
     {"control 5", "dispatcher returned 1"},
     {"control 1"}},
    {"pause, then stop",
     "all",
     "0",
     {{SIGUSR1, {"STATUS=paused"}}, {SIGTERM, {kStopPending, "STATUS=stopped"}}},
     {"control 2", "control 1", "dispatcher returned 1"},
     {}},
    {"controls the service does not accept",
     "stop",
     "0",
     {{SIGUSR1, {}}, {SIGUSR2, {}}, {SIGTERM, {kStopPending, "STATUS=stopped"}}},
     {"control 1", "dispatcher returned 1"},
     {"control 2", "control 5"}},
};

TEST(ServiceDispatcherTest, RunsTheServiceAndDeliversControls) {
    for (const DispatcherCase& c : kCases) {
        SCOPED_TRACE(c.name);
        NotifySocket manager;
        ASSERT_TRUE(manager.bound());
        childprocess::ChildProcess service(
            {WIN32_PROBE, "service", c.accepts, c.exitCode},
            childprocess::pipedOutput({{"NOTIFY_SOCKET", manager.path()}}));
        ASSERT_TRUE(service.started());
        EXPECT_EQ(manager.next(), "STATUS=start pending");
        // ASSERT ends the case here, since the signals below need a service that has reported
        // running.
        ASSERT_EQ(manager.next(), "READY=1\nSTATUS=running");
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.signal);
            ASSERT_TRUE(service.signal(step.signal));
            // A control the service does not accept must cause no report; 300 ms of silence is
            // taken as proof, which keeps the case short.
            if (step.messages.empty()) {
                EXPECT_EQ(manager.next(300), std::nullopt);
            }
            for (const std::string& message : step.messages) {
                EXPECT_EQ(manager.next(), message);
            }
        }
        // The process exit code is what the probe's main returns, so it is 0 even when the service
        // reports EXIT_STATUS=7 to the manager.
        EXPECT_EQ(service.finish(), 0);
        const std::string& output = service.output();
        EXPECT_NE(output.find("main arguments 1\nmain named 1\n"), std::string::npos) << output;
        // at moves to each line's match, so outputLines must appear in this order, and a missing
        // line leaves at unchanged so the rest are still checked. In the pause case, "control 1"
        // is searched for only from where "control 2" was found.
        size_t at = 0;
        for (const std::string& line : c.outputLines) {
            size_t found = output.find(line + "\n", at);
            EXPECT_NE(found, std::string::npos) << line << " in\n" << output;
            at = found == std::string::npos ? at : found;
        }
        for (const std::string& line : c.absentLines) {
            EXPECT_EQ(output.find(line + "\n"), std::string::npos) << line << " in\n" << output;
        }
        // Any failure line the probe prints, from the dispatcher, from registration or from
        // SetServiceStatus, fails the case.
        EXPECT_EQ(output.find("failed"), std::string::npos) << output;
    }
}

TEST(ServiceDispatcherTest, FailsAtOnceWithoutAServiceManager) {
    auto start = std::chrono::steady_clock::now();
    childprocess::ChildProcess console(
        {WIN32_PROBE, "service", "stop", "0"},
        childprocess::pipedOutput({{"NOTIFY_SOCKET", std::nullopt}}));
    ASSERT_TRUE(console.started());
    // The probe exits with 3 when the dispatcher call fails and prints only its error code; the
    // three-second bound below requires that failure to come without a wait.
    EXPECT_EQ(console.finish(), 3);
    EXPECT_EQ(console.output(), "dispatcher failed 1063\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(ServiceDispatcherTest, ReturnsWhenTheServiceEndsWithoutRegistering) {
    NotifySocket manager;
    ASSERT_TRUE(manager.bound());
    childprocess::ChildProcess service(
        {WIN32_PROBE, "service", "unregistered", "0"},
        childprocess::pipedOutput({{"NOTIFY_SOCKET", manager.path()}}));
    ASSERT_TRUE(service.started());
    EXPECT_EQ(service.finish(), 0);
    EXPECT_NE(service.output().find("dispatcher returned 1\n"), std::string::npos)
        << service.output();
    EXPECT_EQ(manager.next(0), std::nullopt);
}

void WINAPI unusedServiceMain(DWORD, LPWSTR*) {}
void WINAPI unusedHandler(DWORD) {}

TEST(ServiceDispatcherTest, CallsOutsideADispatchedServiceFail) {
    // Clearing NOTIFY_SOCKET in this process makes the dispatcher calls below run with no manager
    // to connect to.
    unsetenv("NOTIFY_SOCKET");
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(L"Unused"), unusedServiceMain},
                                    {nullptr, nullptr}};
    SetLastError(0);
    EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
    EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);

    SetLastError(0);
    EXPECT_EQ(RegisterServiceCtrlHandlerW(L"Unused", unusedHandler), nullptr);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);

    SERVICE_STATUS status{
        SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
    EXPECT_FALSE(SetServiceStatus(nullptr, &status));

    // With no manager present, a table holding only the terminator still gives
    // ERROR_INVALID_PARAMETER, so the table is checked before the connection is tried.
    SERVICE_TABLE_ENTRYW empty[] = {{nullptr, nullptr}};
    SetLastError(0);
    EXPECT_FALSE(StartServiceCtrlDispatcherW(empty));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
