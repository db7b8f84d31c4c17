// installService's commands against a recording fake sc in a folder of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../presence/tests/CapturedLog.h"
#include "ServiceInstall.h"
#include "ofKitTestControls.h"

namespace fs = std::filesystem;

namespace {

using Calls = std::vector<std::vector<std::string>>;

const char* kExists = "[SC] CreateService FAILED 1073:\n\nThe specified service already exists.";
const char* kAlreadyRunning =
    "[SC] StartService FAILED 1056:\n\nAn instance of the service is already running.";

// A folder holding the fake sc, named with a blank and a percent sign as a user's folder may be.
class ServiceInstall : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelorin sc 100%-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::copy_file(FAKE_SC, folder / "sc");
        setenv("FAKE_SC_DIR", folder.c_str(), 1);
        ofkittest::setTimeScale(100);  // the wait for a stop is on the kit clock
    }
    void TearDown() override {
        unsetenv("FAKE_SC_DIR");
        ofkittest::setTimeScale(1);
        fs::remove_all(folder);
    }
    void answer(const std::string& command, const std::string& output, int rc = 0) {
        std::ofstream(folder / (command + ".out")) << output;
        std::ofstream(folder / (command + ".rc")) << rc;
    }
    void states(const std::string& lines) { std::ofstream(folder / "query.states") << lines; }
    Calls calls() const {
        Calls result;
        std::ifstream file(folder / "calls");
        std::string line;
        while (std::getline(file, line)) {
            std::vector<std::string> args;
            std::stringstream in(line);
            std::string arg;
            while (std::getline(in, arg, '\x1f')) {
                args.push_back(arg);
            }
            result.push_back(args);
        }
        return result;
    }
    Calls expected(int queries) const {
        Calls c = {{"create", "Pelorinsvc", "binPath=",
                    "\"" + (folder / "Pelorinsvc").string() + "\"", "start=", "delayed-auto"},
                   {"failure", "Pelorinsvc", "reset=", "3600", "actions=", "restart/60000"},
                   {"stop", "Pelorinsvc"}};
        for (int i = 0; i < queries; ++i) {
            c.push_back({"query", "Pelorinsvc"});
        }
        c.push_back({"start", "Pelorinsvc"});
        return c;
    }

    fs::path folder;
};

TEST_F(ServiceInstall, FirstInstallCreatesConfiguresAndStartsWithTheQuotedPath) {
    CapturedLog log(OF_LOG_NOTICE);
    answer("create", "[SC] CreateService SUCCESS");
    answer("failure", "[SC] ChangeServiceConfig2 SUCCESS");
    answer("stop", "[SC] ControlService FAILED 1062:\n\nThe service has not been started.", 1062);
    answer("start", "SERVICE_NAME: Pelorinsvc");
    states("1\n");
    EXPECT_TRUE(installServiceFrom(folder.string()));
    EXPECT_EQ(calls(), expected(1));
    // The tool's answers are logged as they came, the stop's excepted.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[notice ] LAUNCHING SERVICE ",
                               "[notice ] [SC] CreateService SUCCESS",
                               "[notice ] [SC] ChangeServiceConfig2 SUCCESS",
                               "[notice ] RESTARTING SERVICE",
                               "[notice ] SERVICE_NAME: Pelorinsvc",
                           }));
}

TEST_F(ServiceInstall, AnInstalledServiceIsStartedOnlyOnceItHasStopped) {
    answer("create", kExists, 1073);
    states("4\n3\n3\n1\n");
    EXPECT_TRUE(installServiceFrom(folder.string()));
    EXPECT_EQ(calls(), expected(4));
}

TEST_F(ServiceInstall, AServiceThatNeverStopsIsAFailedInstallation) {
    CapturedLog log(OF_LOG_ERROR);
    answer("create", kExists, 1073);
    answer("start", kAlreadyRunning, 1056);
    states("3\n");
    EXPECT_FALSE(installServiceFrom(folder.string()));
    // 30 s of polls every half second, the start, and the query that finds it still stopping.
    Calls want = expected(60);
    want.push_back({"query", "Pelorinsvc"});
    EXPECT_EQ(calls(), want);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"[ error ] SERVICE NOT STARTED: STILL STOPPING"}));
}

TEST_F(ServiceInstall, AnAlreadyRunningAnswerCountsOnlyForARunningOrStartingService) {
    const struct {
        const char* what;
        std::string states;  // the wait's query, then the one after the start
        bool result;
        std::vector<std::string> errors;
    } cases[] = {
        {"running", "1\n4\n", true, {}},
        {"starting", "1\n2\n", true, {}},
        {"still stopping", "1\n3\n", false, {"[ error ] SERVICE NOT STARTED: STILL STOPPING"}},
        {"stopped", "1\n1\n", false, {"[ error ] SERVICE NOT STARTED"}},
        {"no state", "", false, {"[ error ] SERVICE NOT STARTED"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog log(OF_LOG_ERROR);
        answer("create", kExists, 1073);
        answer("start", kAlreadyRunning, 1056);
        states(c.states);
        EXPECT_EQ(installServiceFrom(folder.string()), c.result);
        Calls want = expected(1);
        want.push_back({"query", "Pelorinsvc"});
        EXPECT_EQ(calls(), want);
        EXPECT_EQ(log.lines(), c.errors);
        fs::remove(folder / "calls");
    }
}

struct Outcome {
    const char* what;
    std::string createOut;
    int createRc;
    std::string startOut;
    int startRc;
    bool result;
};

TEST_F(ServiceInstall, ReportsFailureWhenTheServiceIsMissingOrDoesNotStart) {
    const Outcome cases[] = {
        {"created and started", "[SC] CreateService SUCCESS", 0, "", 0, true},
        {"exists, starts", kExists, 1073, "", 0, true},
        {"access denied", "[SC] OpenSCManager FAILED 5:\n\nAccess is denied.", 5,
         "[SC] StartService: OpenService FAILED 1060:", 1060, false},
        {"exists, start fails", kExists, 1073,
         "[SC] StartService FAILED 1053:\n\nThe service did not respond.", 1053, false},
        {"manager unreachable", "[SC] OpenSCManager FAILED 1722:", 1722,
         "[SC] OpenSCManager FAILED 1722:", 1722, false},
    };
    for (const Outcome& c : cases) {
        answer("create", c.createOut, c.createRc);
        answer("start", c.startOut, c.startRc);
        states("1\n");
        EXPECT_EQ(installServiceFrom(folder.string()), c.result) << c.what;
        EXPECT_EQ(calls().size(), 5u) << c.what << ": every step runs";
        fs::remove(folder / "calls");
    }
}

TEST_F(ServiceInstall, AMissingToolIsLoggedAndCountsAsEmptyOutput) {
    CapturedLog log(OF_LOG_NOTICE);
    fs::remove(folder / "sc");
    EXPECT_FALSE(installServiceFrom(folder.string()));
    const std::string cannot = "[ error ] CANNOT START sc: No such file or directory";
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"[notice ] LAUNCHING SERVICE ", cannot, "[notice ] ",
                                        cannot, "[notice ] ", "[notice ] RESTARTING SERVICE",
                                        cannot, cannot, "[notice ] "}));
}

TEST_F(ServiceInstall, WithoutVerboseLoggingNothingReachesTheLog) {
    CapturedLog log(OF_LOG_ERROR);
    answer("create", kExists, 1073);
    states("1\n");
    EXPECT_TRUE(installServiceFrom(folder.string()));
    EXPECT_TRUE(log.lines().empty());
}

TEST(ServiceState, ReadsTheStateNumberOfAQueryAnswer) {
    const std::pair<std::string, int> cases[] = {
        {"SERVICE_NAME: x\n        STATE              : 1  STOPPED\n", 1},
        {"        STATE              : 3  STOP_PENDING\n", 3},
        {"        STATE              : 4  RUNNING", 4},
        {"[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\n", -1},
        {"        STATE              :\n 4", -1},
        {"STATE: RUNNING", -1},
        {"", -1},
    };
    for (const auto& [text, state] : cases) {
        EXPECT_EQ(serviceState(text), state) << text;
    }
}

}  // namespace
