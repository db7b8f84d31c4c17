// installService's commands against a recording fake sc in a folder of the test's own, and
// against the real sc over the recording systemctl.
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

// These are canned sc outputs handed to the fake through answer(). kStopPending carries the state
// 3, and serviceState reads the number after "STATE :".
const char* kExists = "[SC] CreateService FAILED 1073:\n\nThe specified service already exists.";
const char* kConfigured = "[SC] ChangeServiceConfig SUCCESS";
const char* kAlreadyRunning =
    "[SC] StartService FAILED 1056:\n\nAn instance of the service is already running.";
const char* kStopPending = "SERVICE_NAME: Pelorinsvc\n        STATE              : 3  STOP_PENDING";
const char* kNotStarted = "[SC] ControlService FAILED 1062:\n\nThe service has not been started.";
const char* kStopFailed = "[SC] ControlService FAILED 1627:\n\nFunction failed during execution.";

// A folder holding the fake sc, named with a blank and a percent sign as a user's folder may be.
class ServiceInstall : public ::testing::Test {
protected:
    // mkdtemp fills in the X's and returns null on failure. FAKE_SC_DIR points the fake sc at this
    // folder, where it finds its answers and writes its calls.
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
    // The fake reads <command>.out for its output and <command>.rc for its exit code; a later call
    // replaces both files.
    void answer(const std::string& command, const std::string& output, int rc = 0) {
        std::ofstream(folder / (command + ".out")) << output;
        std::ofstream(folder / (command + ".rc")) << rc;
    }
    // One state per line, taken by successive queries. For example, "4\n3\n3\n1\n" yields four
    // queries before the stopped state 1 ends the wait.
    void states(const std::string& lines) { std::ofstream(folder / "query.states") << lines; }
    // The fake writes one line per invocation, with arguments split by the 0x1f unit separator.
    // The file is removed after reading, so the next call sees only newer commands.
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
        fs::remove(folder / "calls");
        return result;
    }
    // The commands of one installation: config after a create that found the service, the
    // queries of the wait for the stop, and the one after an answer that it is already running.
    Calls expected(bool config, int waitQueries, bool queryAfterStart = false) const {
        // The path is wrapped in quotes because the folder's name contains a blank.
        const std::string binPath = "\"" + (folder / "Pelorinsvc").string() + "\"";
        // For example, expected(true, 4) gives create, config, failure, stop, four queries, then
        // start: nine commands.
        Calls c = {{"create", "Pelorinsvc", "binPath=", binPath, "start=", "delayed-auto"}};
        if (config) {
            c.push_back({"config", "Pelorinsvc", "binPath=", binPath});
        }
        c.push_back({"failure", "Pelorinsvc", "reset=", "3600", "actions=", "restart/60000"});
        c.push_back({"stop", "Pelorinsvc"});
        for (int i = 0; i < waitQueries; ++i) {
            c.push_back({"query", "Pelorinsvc"});
        }
        c.push_back({"start", "Pelorinsvc"});
        if (queryAfterStart) {
            c.push_back({"query", "Pelorinsvc"});
        }
        return c;
    }

    fs::path folder;
};

TEST_F(ServiceInstall, FirstInstallCreatesConfiguresAndStartsWithTheQuotedPath) {
    CapturedLog log(OF_LOG_NOTICE);
    answer("create", "[SC] CreateService SUCCESS");
    answer("failure", "[SC] ChangeServiceConfig2 SUCCESS");
    answer("stop", kNotStarted, 1);
    answer("start", "SERVICE_NAME: Pelorinsvc");
    EXPECT_TRUE(installServiceFrom(folder.string()));
    // A service not started needs no wait.
    EXPECT_EQ(calls(), expected(false, 0));
    // The tool's answers are logged as they came, the stop's excepted.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[notice ] LAUNCHING SERVICE ",
                               "[notice ] [SC] CreateService SUCCESS",
                               "[notice ] [SC] ChangeServiceConfig2 SUCCESS",
                               "[notice ] RESTARTING SERVICE",
                               "[notice ] SERVICE_NAME: Pelorinsvc",
                           }));
}

TEST_F(ServiceInstall, AnInstalledServiceIsPointedHereAndStartedOnlyOnceItHasStopped) {
    CapturedLog log(OF_LOG_NOTICE);
    answer("create", kExists, 1);
    answer("config", kConfigured);
    answer("failure", "[SC] ChangeServiceConfig2 SUCCESS");
    answer("stop", kStopPending);
    answer("start", "SERVICE_NAME: Pelorinsvc");
    // The wait sees running, stopping twice, then stopped, so it makes four queries before the
    // start.
    states("4\n3\n3\n1\n");
    EXPECT_TRUE(installServiceFrom(folder.string()));
    EXPECT_EQ(calls(), expected(true, 4));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[notice ] LAUNCHING SERVICE ",
                               "[notice ] [SC] CreateService FAILED 1073:",
                               std::string("[notice ] ") + kConfigured,
                               "[notice ] [SC] ChangeServiceConfig2 SUCCESS",
                               "[notice ] RESTARTING SERVICE",
                               "[notice ] SERVICE_NAME: Pelorinsvc",
                           }));
}

// The restart counts only when the service was seen stopped before the start: stopped in the
// wait, or not started at all.
TEST_F(ServiceInstall, TheRestartCountsOnlyForAServiceSeenStopped) {
    // waitQueries follows the answers. A wait that keeps seeing a running, starting or stopping
    // state makes 60 queries before giving up, while a query with no state ends it after one.
    // queryAfterStart covers the single query made after an "already running" answer, whose state
    // decides the result.
    const struct {
        const char* what;
        std::string stopOut;
        int stopRc;
        std::string states;  // the wait's queries, then the one after an already-running answer
        std::string startOut;
        int startRc;
        bool result;
        std::vector<std::string> errors;
        int waitQueries;
        bool queryAfterStart;
    } cases[] = {
        {"stop failed, still running",
         kStopFailed,
         1,
         "4\n",
         kAlreadyRunning,
         1,
         false,
         {"[ error ] SERVICE NOT STOPPED: STILL RUNNING"},
         60,
         false},
        {"stop failed, still starting",
         kStopFailed,
         1,
         "2\n",
         kAlreadyRunning,
         1,
         false,
         {"[ error ] SERVICE NOT STOPPED: STILL STARTING"},
         60,
         false},
        {"still stopping",
         kStopPending,
         0,
         "3\n",
         kAlreadyRunning,
         1,
         false,
         {"[ error ] SERVICE NOT STOPPED: STILL STOPPING"},
         60,
         false},
        {"no state in the wait",
         kStopPending,
         0,
         "",
         "",
         0,
         false,
         {"[ error ] SERVICE NOT STOPPED"},
         1,
         false},
        {"stopped in the wait", kStopPending, 0, "4\n3\n1\n", "", 0, true, {}, 3, false},
        {"not started", kNotStarted, 1, "", "", 0, true, {}, 0, false},
        {"stopped, then running", kStopPending, 0, "1\n4\n", kAlreadyRunning, 1, true, {}, 1, true},
        {"stopped, then starting",
         kStopPending,
         0,
         "1\n2\n",
         kAlreadyRunning,
         1,
         true,
         {},
         1,
         true},
        {"not started, then running", kNotStarted, 1, "4\n", kAlreadyRunning, 1, true, {}, 0, true},
        {"stopped, then stopping",
         kStopPending,
         0,
         "1\n3\n",
         kAlreadyRunning,
         1,
         false,
         {"[ error ] SERVICE NOT STARTED: STILL STOPPING"},
         1,
         true},
        {"stopped, then stopped",
         kStopPending,
         0,
         "1\n1\n",
         kAlreadyRunning,
         1,
         false,
         {"[ error ] SERVICE NOT STARTED"},
         1,
         true},
        {"stopped, then no state",
         kStopPending,
         0,
         "1\n\n",
         kAlreadyRunning,
         1,
         false,
         {"[ error ] SERVICE NOT STARTED"},
         1,
         true},
    };
    // Each case rewrites the answers in the same folder, and calls() clears the record so no
    // commands carry over. The failure command keeps the answer file it has from earlier cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog log(OF_LOG_ERROR);
        answer("create", "[SC] CreateService SUCCESS");
        answer("stop", c.stopOut, c.stopRc);
        answer("start", c.startOut, c.startRc);
        states(c.states);
        EXPECT_EQ(installServiceFrom(folder.string()), c.result);
        EXPECT_EQ(calls(), expected(false, c.waitQueries, c.queryAfterStart));
        EXPECT_EQ(log.lines(), c.errors);
    }
}

TEST_F(ServiceInstall, ReportsFailureWhenTheServiceIsMissingMisplacedOrDoesNotStart) {
    const std::string notSet = "[ error ] CANNOT SET SERVICE PROGRAM";
    const std::string notStarted = "[ error ] SERVICE NOT STARTED";
    const struct {
        const char* what;
        std::string createOut;
        int createRc;
        std::string configOut;  // asked only after the answer that the service exists
        int configRc;
        std::string startOut;
        int startRc;
        bool result;
        std::vector<std::string> errors;
    } cases[] = {
        {"created and started", "[SC] CreateService SUCCESS", 0, "", 0, "", 0, true, {}},
        {"exists, pointed here, starts", kExists, 1, kConfigured, 0, "", 0, true, {}},
        {"exists, cannot be pointed here",
         kExists,
         1,
         "[SC] ChangeServiceConfig FAILED 5:\n\nAccess is denied.",
         1,
         "",
         0,
         false,
         {notSet}},
        {"exists, its unit is not sc's",
         kExists,
         1,
         "[SC] ChangeServiceConfig FAILED 1627:\n\nFunction failed during execution.",
         1,
         "",
         0,
         false,
         {notSet}},
        {"access denied",
         "[SC] OpenSCManager FAILED 5:\n\nAccess is denied.",
         5,
         "",
         0,
         "[SC] StartService: OpenService FAILED 1060:",
         1060,
         false,
         {notStarted}},
        {"exists, start fails",
         kExists,
         1,
         kConfigured,
         0,
         "[SC] StartService FAILED 1053:\n\nThe service did not respond.",
         1053,
         false,
         {notStarted}},
        {"exists, its program is missing",
         kExists,
         1,
         kConfigured,
         0,
         "[SC] StartService FAILED 2:\n\nThe system cannot find the file specified.",
         1,
         false,
         {notStarted}},
        {"manager unreachable",
         "[SC] OpenSCManager FAILED 1722:",
         1722,
         "",
         0,
         "[SC] OpenSCManager FAILED 1722:",
         1722,
         false,
         {notStarted}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog log(OF_LOG_ERROR);
        answer("create", c.createOut, c.createRc);
        answer("config", c.configOut, c.configRc);
        answer("start", c.startOut, c.startRc);
        // The service is stopped on the first query, so the wait adds exactly one query to each
        // case.
        states("1\n");
        EXPECT_EQ(installServiceFrom(folder.string()), c.result);
        // Every step runs.
        EXPECT_EQ(calls(), expected(c.createOut == kExists, 1));
        EXPECT_EQ(log.lines(), c.errors);
    }
}

TEST_F(ServiceInstall, AMissingToolIsLoggedAndCountsAsEmptyOutput) {
    CapturedLog log(OF_LOG_NOTICE);
    // Without the tool, each launch is logged as an error and counts as empty output. The empty
    // notices follow where outputs are logged, and the install fails.
    fs::remove(folder / "sc");
    EXPECT_FALSE(installServiceFrom(folder.string()));
    const std::string cannot = "[ error ] CANNOT START sc: No such file or directory";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[notice ] LAUNCHING SERVICE ", cannot, "[notice ] ", cannot,
                               "[notice ] ", "[notice ] RESTARTING SERVICE", cannot,
                               "[ error ] SERVICE NOT STOPPED", cannot, "[notice ] "}));
}

TEST_F(ServiceInstall, WithoutVerboseLoggingNothingReachesTheLog) {
    // At the error level, a successful install logs nothing: the service exists, is pointed here,
    // and is stopped at the first query.
    CapturedLog log(OF_LOG_ERROR);
    answer("create", kExists, 1);
    states("1\n");
    EXPECT_TRUE(installServiceFrom(folder.string()));
    EXPECT_TRUE(log.lines().empty());
}

// The real sc over the recording systemctl, whose service state follows the calls; two install
// folders, each with sc and a service program.
class ServiceInstallWithSc : public ::testing::Test {
protected:
    // Each folder gets a copy of the real sc and a stub program its owner may run.
    // PELORIN_SC_UNIT_DIR is where sc writes the unit file that execStart reads, and
    // PELORIN_SC_SYSTEMCTL names the fake systemctl that sc calls.
    void SetUp() override {
        char pattern[] = "/tmp/pelorin sc real-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char* name : {"old", "new"}) {
            fs::create_directories(root / name);
            fs::copy_file(SC_TOOL, root / name / "sc");
            std::ofstream(root / name / "Pelorinsvc") << "#!/bin/sh\n";
            fs::permissions(root / name / "Pelorinsvc", fs::perms::owner_all);
        }
        fs::create_directories(root / "units");
        fs::create_directories(root / "systemctl");
        // An empty marker file in the fake systemctl's folder; its presence is the switch the fake
        // reads.
        std::ofstream(root / "systemctl" / "follow").close();
        setenv("PELORIN_SC_UNIT_DIR", (root / "units").c_str(), 1);
        setenv("PELORIN_SC_SYSTEMCTL", FAKE_SYSTEMCTL, 1);
        setenv("FAKE_SYSTEMCTL_DIR", (root / "systemctl").c_str(), 1);
        ofkittest::setTimeScale(100);
    }
    void TearDown() override {
        unsetenv("PELORIN_SC_UNIT_DIR");
        unsetenv("PELORIN_SC_SYSTEMCTL");
        unsetenv("FAKE_SYSTEMCTL_DIR");
        ofkittest::setTimeScale(1);
        fs::remove_all(root);
    }
    // Returns the unit file's first line starting with "ExecStart=", or an empty string when the
    // file or the line is missing.
    std::string execStart() const {
        std::ifstream in(root / "units" / "Pelorinsvc.service");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("ExecStart=", 0) == 0) {
                return line;
            }
        }
        return {};
    }
    std::string execStartIn(const char* name) const {
        return "ExecStart=\"" + (root / name / "Pelorinsvc").string() + "\"";
    }

    fs::path root;
};

TEST_F(ServiceInstallWithSc, AnUpdateInAnotherFolderRestartsThatFoldersProgram) {
    CapturedLog log(OF_LOG_ERROR);
    // The first install must succeed; its unit then runs old's program.
    ASSERT_TRUE(installServiceFrom((root / "old").string()));
    EXPECT_EQ(execStart(), execStartIn("old"));
    // The service runs; the wizard of the update is run from its own folder.
    EXPECT_TRUE(installServiceFrom((root / "new").string()));
    EXPECT_EQ(execStart(), execStartIn("new"));
    EXPECT_TRUE(log.lines().empty());

    // Its program gone, the service does not start.
    fs::remove(root / "new" / "Pelorinsvc");
    // With the program gone, the start fails and only "SERVICE NOT STARTED" is logged.
    EXPECT_FALSE(installServiceFrom((root / "new").string()));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[ error ] SERVICE NOT STARTED"});
}

TEST_F(ServiceInstallWithSc, AServiceThatCannotBeStoppedIsNotRestarted) {
    CapturedLog log(OF_LOG_ERROR);
    ASSERT_TRUE(installServiceFrom((root / "old").string()));
    // systemd refuses the stop; the service goes on running what it read before.
    std::ofstream(root / "systemctl" / "fail-stop").close();
    EXPECT_FALSE(installServiceFrom((root / "old").string()));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"[ error ] SERVICE NOT STOPPED: STILL RUNNING"});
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
    // The state is read only from a number on the same line after "STATE :". A number on the next
    // line, a state name alone, or an error answer gives -1.
    for (const auto& [text, state] : cases) {
        EXPECT_EQ(serviceState(text), state) << text;
    }
}

}  // namespace
