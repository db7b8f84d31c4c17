// sc against a recording systemctl (fake_systemctl) and a temporary unit folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "sc_commands.h"
#include "systemd_unit.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes so that expected unit text can be compared exactly; a missing
// file yields an empty string rather than an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates or creates the file and writes the text unchanged; an empty text leaves an empty file,
// which several tests use as a marker.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Creates the parent folders, writes a shell header, and grants the owner read, write and execute,
// so that the existence and executable checks made by start and by systemd-analyze verify pass.
void makeProgram(const fs::path& path) {
    fs::create_directories(path.parent_path());
    writeFile(path, "#!/bin/sh\n");
    fs::permissions(path, fs::perms::owner_all);
}

// One result of sc::runCommand: its return status, what it printed to the output stream, and what
// it wrote to the notes stream. The tests expect notes to be empty on success and on error 1060,
// and non-empty for every other refusal.
struct Answer {
    int status;
    std::string out;
    std::string notes;
};

// The recorded form of the status lookup, one bracketed argument each. Nearly every command that
// reaches systemctl makes this call first, so most expected call lists begin with it.
const char* const kShow =
    "[show][--property=LoadState,ActiveState,SubState,Result][Pelorinsvc.service]";
// A loaded but stopped unit, used wherever a test needs systemd to know the service without it
// running.
const char* const kStopped =
    "LoadState=loaded\nActiveState=inactive\nSubState=dead\nResult=success\n";

// Each test gets its own temporary root holding a unit folder and a folder the recording systemctl
// reads and writes. sc::runCommand runs in-process against that unit folder and that systemctl, so
// output, calls and files can all be checked after each command.
class ScTest : public ::testing::Test {
protected:
    // mkdtemp fills in the X's of pattern in place; ASSERT_NE leaves SetUp early if it fails, and
    // gtest then runs no test body.
    void SetUp() override {
        char pattern[] = "/tmp/sc_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        units_ = root_ / "units";
        fake_ = root_ / "fake";
        fs::create_directories(units_);
        fs::create_directories(fake_);
        // The recording systemctl takes its folder from this variable: there it reads the state to
        // report and the marker files down, fail-enable and fail-daemon-reload, and appends each
        // call to calls.
        setenv("FAKE_SYSTEMCTL_DIR", fake_.c_str(), 1);
        // Aggregate order is the unit folder, then the systemctl program, as the fields unitFolder
        // and systemctl used at the end of this file show.
        environment_ = {units_.string(), FAKE_SYSTEMCTL};
    }
    // Removes the unit folder, the recording folder and every program a test made under root_.
    void TearDown() override { fs::remove_all(root_); }

    // Runs a command exactly as the sc program would, but with this fixture's environment and
    // captured streams.
    Answer sc(const std::vector<std::string>& arguments) {
        std::ostringstream out, notes;
        int status = sc::runCommand(arguments, environment_, out, notes);
        return {status, out.str(), notes.str()};
    }
    // The install command under test; the path is wrapped in double quotes, so paths with blanks
    // are accepted here.
    Answer create(const std::string& path) {
        return sc(
            {"create", "Pelorinsvc", "binPath=", "\"" + path + "\"", "start=", "delayed-auto"});
    }

    // Whatever is written here becomes the property output of the next show call; with no state
    // file the service counts as unknown, as AServiceThatDoesNotExist shows.
    void setState(const std::string& state) { writeFile(fake_ / "state", state); }
    // Builds a state in the same four-line form as kStopped, e.g. ("active", "running", "success")
    // gives ActiveState=active, SubState=running, Result=success.
    void setState(const std::string& active, const std::string& sub, const std::string& result) {
        setState("LoadState=loaded\nActiveState=" + active + "\nSubState=" + sub +
                 "\nResult=" + result + "\n");
    }
    // The calls since the last look, one line each.
    std::vector<std::string> calls() {
        // Returns an empty list when nothing was called since the last look, because the file does
        // not exist then.
        std::vector<std::string> lines;
        std::ifstream in(fake_ / "calls");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        // Deleting the file is what makes each look see only newer calls; a bare calls() therefore
        // discards earlier ones.
        fs::remove(fake_ / "calls");
        return lines;
    }
    // Lists everything under the unit folder, folders included, relative and sorted, so a drop-in
    // appears as both "X.service.d" and "X.service.d/recovery.conf".
    std::vector<std::string> unitFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(units_)) {
            names.push_back(fs::relative(entry.path(), units_).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The main unit file sc writes; an empty string when it is absent.
    std::string serviceUnit() { return readFile(units_ / "Pelorinsvc.service"); }

    fs::path root_, units_, fake_;
    sc::Environment environment_;
};

// The status text sc prints for start, stop and query. With the default exit code, ("4  RUNNING",
// "STOPPABLE") gives a STATE line of "4  RUNNING" followed by a controls line beginning
// "(STOPPABLE, NOT_PAUSABLE".
std::string statusBlock(const std::string& state, const std::string& controls,
                        const std::string& exitCode = "0  (0x0)") {
    return "\nSERVICE_NAME: Pelorinsvc\n"
           "        TYPE               : 10  WIN32_OWN_PROCESS\n"
           "        STATE              : " +
           state +
           "\n"
           "                                (" +
           controls +
           ", NOT_PAUSABLE, IGNORES_SHUTDOWN)\n"
           "        WIN32_EXIT_CODE    : " +
           exitCode +
           "\n"
           "        SERVICE_EXIT_CODE  : 0  (0x0)\n"
           "        CHECKPOINT         : 0x0\n"
           "        WAIT_HINT          : 0x0\n";
}

// The failure text sc prints: failed("StartService", "1056", "X") gives "[SC] StartService FAILED
// 1056:", an empty line, "X", and one more empty line.
std::string failed(const std::string& operation, const std::string& code, const std::string& text) {
    return "[SC] " + operation + " FAILED " + code + ":\n\n" + text + "\n\n";
}

// Walks create, failure, stop and start in order on a service systemd does not yet know, checking
// output, systemctl calls and files after each step.
TEST_F(ScTest, TheInstallStepsOnAFreshMachine) {
    const fs::path program = root_ / "Pelorin" / "Pelorinsvc";
    makeProgram(program);
    Answer answer = create(program.string());
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.out, "[SC] CreateService SUCCESS\n");
    // Create asks for the status once, then enables only the timer; the service unit is started by
    // the timer rather than enabled itself.
    EXPECT_EQ(calls(), (std::vector<std::string>{kShow, "[enable][Pelorinsvc.timer]"}));
    EXPECT_EQ(serviceUnit(),
              "# Written by sc create.\n"
              "[Unit]\n"
              "Description=Pelorinsvc\n"
              "\n"
              "[Service]\n"
              "Type=notify\n"
              "ExecStart=\"" +
                  program.string() +
                  "\"\n"
                  "WorkingDirectory=" +
                  program.parent_path().string() + "/\n");
    // start= delayed-auto shows up as a boot delay in the timer unit.
    EXPECT_NE(readFile(units_ / "Pelorinsvc.timer").find("\nOnBootSec=120s\n"), std::string::npos);

    // From here systemd knows the stopped service, as it would after the enable above.
    setState(kStopped);
    answer = sc({"failure", "Pelorinsvc", "reset=", "3600", "actions=", "restart/60000"});
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.out, "[SC] ChangeServiceConfig2 SUCCESS\n");
    // A drop-in only needs systemd to reload its configuration; nothing is enabled or started.
    EXPECT_EQ(calls(), (std::vector<std::string>{kShow, "[daemon-reload]"}));
    // reset= 3600 becomes StartLimitIntervalSec=3600s and restart/60000 becomes Restart=on-failure
    // with RestartSec=60000ms.
    EXPECT_EQ(readFile(units_ / "Pelorinsvc.service.d" / "recovery.conf"),
              "# Written by sc failure.\n"
              "[Unit]\n"
              "StartLimitIntervalSec=3600s\n"
              "StartLimitBurst=62\n"
              "\n"
              "[Service]\n"
              "Restart=on-failure\n"
              "RestartSec=60000ms\n");

    // Stopping a stopped service fails with 1062 after only the status lookup; no stop call is
    // made.
    answer = sc({"stop", "Pelorinsvc"});
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.out, failed("ControlService", "1062", "The service has not been started."));
    EXPECT_EQ(calls(), std::vector<std::string>{kShow});

    // Start is sent with --no-block, so sc reports START_PENDING instead of waiting for the
    // service to run.
    answer = sc({"start", "Pelorinsvc"});
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.out, statusBlock("2  START_PENDING", "NOT_STOPPABLE"));
    EXPECT_EQ(calls(),
              (std::vector<std::string>{kShow, "[start][--no-block][Pelorinsvc.service]"}));
    // The whole install leaves exactly the service unit, its drop-in folder with recovery.conf,
    // and the timer.
    EXPECT_EQ(unitFiles(),
              (std::vector<std::string>{"Pelorinsvc.service", "Pelorinsvc.service.d",
                                        "Pelorinsvc.service.d/recovery.conf", "Pelorinsvc.timer"}));
}

// A running service can be stopped, and a second start is refused with 1056 without asking
// systemctl to start it.
TEST_F(ScTest, StopAndStartOfARunningService) {
    setState("active", "running", "success");
    Answer answer = sc({"stop", "Pelorinsvc"});
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.out, statusBlock("3  STOP_PENDING", "NOT_STOPPABLE"));
    EXPECT_EQ(calls(), (std::vector<std::string>{kShow, "[stop][--no-block][Pelorinsvc.service]"}));

    answer = sc({"start", "Pelorinsvc"});
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.out,
              failed("StartService", "1056", "An instance of the service is already running."));
    EXPECT_EQ(calls(), std::vector<std::string>{kShow});
}

// While the service is deactivating, start still counts it as running (1056), and stop refuses
// with 1061 rather than sending a second stop.
TEST_F(ScTest, StartAndStopWhileTheServiceIsStopping) {
    setState("deactivating", "stop-sigterm", "success");
    Answer answer = sc({"start", "Pelorinsvc"});
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.out,
              failed("StartService", "1056", "An instance of the service is already running."));
    answer = sc({"stop", "Pelorinsvc"});
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.out, failed("ControlService", "1061",
                                 "The service cannot accept control messages at this time."));
    // Both refusals consult systemd's state once each and change nothing.
    EXPECT_EQ(calls(), (std::vector<std::string>{kShow, kShow}));
}

// Each row maps one systemd state to the state, controls and exit code sc prints; only active and
// reloading count as running and stoppable.
TEST_F(ScTest, QueryGivesTheStateAsTheWindowsToolDoes) {
    struct Case {
        const char* active;
        const char* sub;
        const char* result;
        const char* state;
        const char* controls;
        const char* exitCode;
    };
    // A failure with Result other than success reports exit code 1067, and so does the
    // auto-restart wait, which reads as STOPPED even though ActiveState is activating.
    const Case cases[] = {
        {"active", "running", "success", "4  RUNNING", "STOPPABLE", "0  (0x0)"},
        {"reloading", "reload", "success", "4  RUNNING", "STOPPABLE", "0  (0x0)"},
        {"activating", "start", "success", "2  START_PENDING", "NOT_STOPPABLE", "0  (0x0)"},
        {"deactivating", "stop-sigterm", "success", "3  STOP_PENDING", "NOT_STOPPABLE", "0  (0x0)"},
        {"inactive", "dead", "success", "1  STOPPED", "NOT_STOPPABLE", "0  (0x0)"},
        {"failed", "failed", "exit-code", "1  STOPPED", "NOT_STOPPABLE", "1067  (0x42b)"},
        // waiting out the restart delay after a failure
        {"activating", "auto-restart", "signal", "1  STOPPED", "NOT_STOPPABLE", "1067  (0x42b)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.active) + "/" + c.sub);
        setState(c.active, c.sub, c.result);
        Answer answer = sc({"query", "Pelorinsvc"});
        EXPECT_EQ(answer.status, 0);
        EXPECT_EQ(answer.out, statusBlock(c.state, c.controls, c.exitCode));
        // calls() is read inside the loop, so each case checks its own single lookup.
        EXPECT_EQ(calls(), std::vector<std::string>{kShow});
    }
}

// With no state file and no unit file, every command fails with 1060 after the one lookup and
// writes nothing.
TEST_F(ScTest, AServiceThatDoesNotExist) {
    const std::string missing = "The specified service does not exist as an installed service.";
    struct Case {
        std::vector<std::string> arguments;
        std::string operation;
    };
    // query names a different operation in its failure text from the other three commands.
    const Case cases[] = {
        {{"stop", "Pelorinsvc"}, "OpenService"},
        {{"start", "Pelorinsvc"}, "OpenService"},
        {{"query", "Pelorinsvc"}, "EnumQueryServicesStatus:OpenService"},
        {{"failure", "Pelorinsvc", "reset=", "3600", "actions=", "restart/60000"}, "OpenService"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        Answer answer = sc(c.arguments);
        EXPECT_EQ(answer.status, 1);
        EXPECT_EQ(answer.out, failed(c.operation, "1060", missing));
        EXPECT_EQ(calls(), std::vector<std::string>{kShow});
    }
    // failure in particular must not leave a drop-in for a service that is not there.
    EXPECT_TRUE(unitFiles().empty());
}

// create refuses a known service whether it is known from the unit folder or only from systemd,
// and leaves files as they were in both cases.
TEST_F(ScTest, CreateOnAnExistingServiceChangesNothing) {
    const std::string exists =
        failed("CreateService", "1073", "The specified service already exists.");
    ASSERT_EQ(create("/opt/Pelorin/Pelorinsvc").status, 0);
    // Discards the calls of the first create so the checks below see only the second.
    calls();
    std::string before = serviceUnit();

    // Its unit file is in the folder, whatever systemd says.
    Answer answer = create("/somewhere/else/Pelorinsvc");
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.out, exists);
    EXPECT_EQ(serviceUnit(), before);
    EXPECT_EQ(calls(), std::vector<std::string>{kShow});

    // systemd knows it from another folder.
    fs::remove_all(units_);
    fs::create_directories(units_);
    setState(kStopped);
    answer = create("/opt/Pelorin/Pelorinsvc");
    EXPECT_EQ(answer.out, exists);
    EXPECT_TRUE(unitFiles().empty());
    EXPECT_EQ(calls(), std::vector<std::string>{kShow});
}

// Each row gives a program path and the exact ExecStart and WorkingDirectory text expected in the
// unit; WorkingDirectory is the parent folder plus "/", so "/Pelorinsvc" gives "//".
TEST_F(ScTest, ProgramPathsAreRegisteredExactly) {
    struct Case {
        std::string path;
        std::string execStart;
        std::string workingDirectory;
    };
    // In the plain quoted form '%' is doubled in both settings while '$' and blanks stay as they
    // are; in the env form a backslash and a double quote are each escaped with a backslash and
    // '$' is doubled as well.
    const Case cases[] = {
        {"/opt/Pelorin 2/100% sure/Pelorinsvc", "\"/opt/Pelorin 2/100%% sure/Pelorinsvc\"",
         "/opt/Pelorin 2/100%% sure/"},
        {"/opt/$HOME/Pelorinsvc", "\"/opt/$HOME/Pelorinsvc\"", "/opt/$HOME/"},
        {"/opt/x /Pelorinsvc", "\"/opt/x /Pelorinsvc\"", "/opt/x /"},
        {"/Pelorinsvc", "\"/Pelorinsvc\"", "//"},
        // systemd runs no program whose own path holds a quote or a backslash: env runs it.
        {"/opt/a\\b\"c'd$e%f/Pelorinsvc", "/usr/bin/env \"/opt/a\\\\b\\\"c'd$$e%%f/Pelorinsvc\"",
         "/opt/a\\b\"c'd$e%%f/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove_all(units_);
        fs::create_directories(units_);
        ASSERT_EQ(create(c.path).status, 0);
        std::string unit = serviceUnit();
        EXPECT_NE(unit.find("\nExecStart=" + c.execStart + "\n"), std::string::npos) << unit;
        EXPECT_NE(unit.find("\nWorkingDirectory=" + c.workingDirectory + "\n"), std::string::npos)
            << unit;
        // start reads the program back from the unit
        EXPECT_EQ(sc::registeredProgram(unit), c.path);
    }
}

// Each case is refused with status 1, a reason in notes, no systemctl call and no file, so
// argument checks all happen before the first lookup.
TEST_F(ScTest, UnusableArgumentsAreRefusedBeforeAnythingIsAsked) {
    const std::string incorrect = "The parameter is incorrect.";
    struct Case {
        std::vector<std::string> arguments;
        std::string answer;
    };
    // Builds a create command line whose binPath and start values can be varied one at a time.
    auto createWith = [](const std::string& binPath, const std::string& start = "delayed-auto") {
        return std::vector<std::string>{
            "create", "Pelorinsvc", "binPath=", binPath, "start=", start};
    };
    auto failureWith = [](const std::string& reset, const std::string& actions) {
        return std::vector<std::string>{
            "failure", "Pelorinsvc", "reset=", reset, "actions=", actions};
    };
    const std::string badCreate = failed("CreateService", "87", incorrect);
    const std::string badFailure = failed("ChangeServiceConfig2", "87", incorrect);
    // Refusals include a blank in an unquoted path, text after the closing quote, a lone quote, a
    // relative path, a path ending in "/", a start type other than delayed-auto, a missing or
    // valueless option, an option written without its '=', and binPath given twice in differing
    // case. For failure they include a non-numeric reset, an action other than restart, a missing
    // delay, more than one action, a delay too large for 32 bits, and a missing reset=.
    const Case cases[] = {
        {createWith("\"/opt/line\nbreak/Pelorinsvc\""), badCreate},
        {createWith("\"/opt/carriage\rreturn/Pelorinsvc\""), badCreate},
        {createWith("\"Pelorinsvc\""), badCreate},
        {createWith("\"/opt/Pelorin/\""), badCreate},
        {createWith("/opt/Pelorin 2/Pelorinsvc"), badCreate},
        {createWith("\"/opt/Pelorin/Pelorinsvc\" -x"), badCreate},
        {createWith("\""), badCreate},
        {createWith("\"/opt/a=b\\c/Pelorinsvc\""), badCreate},
        {createWith("/opt/Pelorin/Pelorinsvc", "auto"), badCreate},
        {{"create", "Pelorinsvc", "start=", "delayed-auto"}, badCreate},
        {{"create", "Pelorinsvc", "binPath=", "/opt/Pelorinsvc", "start="}, badCreate},
        {{"create", "Pelorinsvc", "binPath", "/opt/Pelorinsvc"}, badCreate},
        {{"create", "Pelorinsvc", "binPath=", "/a", "binpath=", "/b", "start=", "delayed-auto"},
         badCreate},
        {failureWith("an hour", "restart/60000"), badFailure},
        {failureWith("3600", "reboot/60000"), badFailure},
        {failureWith("3600", "restart/"), badFailure},
        {failureWith("3600", "restart/60000/restart/60000"), badFailure},
        {failureWith("3600", "restart/4294967296"), badFailure},
        {{"failure", "Pelorinsvc", "actions=", "restart/60000"}, badFailure},
        {{"stop", "../Pelorinsvc"},
         failed("OpenService", "123",
                "The filename, directory name, or volume label syntax is incorrect.")},
        {{"create", "-Pelorinsvc", "binPath=", "/opt/Pelorinsvc", "start=", "delayed-auto"},
         failed("CreateService", "123",
                "The filename, directory name, or volume label syntax is incorrect.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        Answer answer = sc(c.arguments);
        EXPECT_EQ(answer.status, 1);
        EXPECT_EQ(answer.out, c.answer);
        EXPECT_FALSE(answer.notes.empty());
        // calls() returns an empty list only if nothing was recorded for this case.
        EXPECT_TRUE(calls().empty());
    }
    EXPECT_TRUE(unitFiles().empty());
}

// Program paths at the edges of what systemd loads. `created`: sc creates the service;
// `loaded`: systemd loads the unit sc would write for it.
struct PathCase {
    // Label shown by SCOPED_TRACE.
    std::string what;
    std::string path;
    // Expected result of sc create for this path.
    bool created;
    // Expected result of systemd-analyze verify on the unit sc::serviceUnit writes for this path;
    // it differs from created only for a "." component.
    bool loaded;
};

// A path of exactly `length` bytes under `root`, none of its names over 255 bytes.
std::string pathOfLength(const fs::path& root, size_t length) {
    std::string path = root.string();
    // The final step adds "/" and up to 255 bytes, so the loop runs while more than 256 remain.
    // With a 19-byte root and length 4095, twenty 201-byte steps reach 4039 bytes and the last
    // name gets 4095 - 4039 - 1 = 55 bytes.
    while (length - path.size() > 256) {
        path += "/" + std::string(200, 'd');
    }
    // The result is exactly length bytes long and no name in it exceeds 255 bytes, which keeps the
    // 4095 and 4096 cases about total length only.
    return path + "/" + std::string(length - path.size() - 1, 'P');
}

// Shared by the create test and the verify test, so what sc refuses and what systemd refuses are
// checked against the same list. The first four rows sit just inside the limits and the rest just
// outside them.
std::vector<PathCase> pathCases(const fs::path& root) {
    const std::string base = root.string() + "/";
    return {
        {"UTF-8 systemd takes",
         base + "Salle \xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd \xef\xb7\xb0/Pelorinsvc", true, true},
        {"names beginning with dots", base + ".hidden/.../..x/Pelorinsvc", true, true},
        {"a name of 255 bytes", base + std::string(255, 'n'), true, true},
        {"a path of 4095 bytes", pathOfLength(root, 4095), true, true},
        {"a byte that begins no character", base + "a\xff-b/Pelorinsvc", false, false},
        {"a character cut short", base + "a\xe2\x82/Pelorinsvc", false, false},
        {"a '/' in two bytes", base + "a\xc0\xaf-b/Pelorinsvc", false, false},
        {"a surrogate", base + "a\xed\xa0\x80/Pelorinsvc", false, false},
        {"above U+10FFFF", base + "a\xf4\x90\x80\x80/Pelorinsvc", false, false},
        {"the noncharacter U+FFFE", base + "a\xef\xbf\xbe/Pelorinsvc", false, false},
        {"the noncharacter U+FDD0", base + "a\xef\xb7\x90/Pelorinsvc", false, false},
        {"a '..' component", base + "sub/../Pelorinsvc", false, false},
        // systemd drops a "." itself; sc refuses it with "..", as a path that is not normalized
        {"a '.' component", base + "./Pelorinsvc", false, true},
        {"a name of 256 bytes", base + std::string(256, 'n'), false, false},
        {"a path of 4096 bytes", pathOfLength(root, 4096), false, false},
    };
}

// For each edge path, create either succeeds and records a unit that sc::registeredProgram reads
// back unchanged, or it fails with 123 before any systemctl call and leaves the folder empty.
TEST_F(ScTest, PathsSystemdWouldNotLoadAreRefusedAndNothingIsWritten) {
    for (const PathCase& c : pathCases(root_)) {
        SCOPED_TRACE(c.what);
        fs::remove_all(units_);
        fs::create_directories(units_);
        Answer answer = create(c.path);
        // A created case needs no state file: systemd does not know the service yet, so create
        // proceeds to write and enable.
        if (c.created) {
            EXPECT_EQ(answer.status, 0);
            EXPECT_EQ(answer.out, "[SC] CreateService SUCCESS\n");
            EXPECT_EQ(calls(), (std::vector<std::string>{kShow, "[enable][Pelorinsvc.timer]"}));
            EXPECT_EQ(sc::registeredProgram(serviceUnit()), c.path);
            continue;
        }
        // The "." case lands here as well, since sc refuses it even though systemd would load it.
        EXPECT_EQ(answer.status, 1);
        EXPECT_EQ(answer.out,
                  failed("CreateService", "123",
                         "The filename, directory name, or volume label syntax is incorrect."));
        EXPECT_FALSE(answer.notes.empty());
        EXPECT_TRUE(calls().empty());
        EXPECT_TRUE(unitFiles().empty());
    }
}

// An empty command, an unsupported verb, a missing service name, extra query options and a config
// with no name all print the usage and exit 1.
TEST_F(ScTest, UnknownFormsGiveTheUsage) {
    const std::vector<std::string> cases[] = {{},
                                              {"delete", "Pelorinsvc"},
                                              {"stop"},
                                              {"query", "Pelorinsvc", "type=", "service"},
                                              {"config"}};
    for (const auto& arguments : cases) {
        Answer answer = sc(arguments);
        EXPECT_EQ(answer.status, 1);
        // rfind with position 0 only matches at the start, so this checks that the output begins
        // with the usage header.
        EXPECT_EQ(answer.out.rfind("USAGE:\n", 0), 0u) << answer.out;
    }
    // Checked once after the loop, so no case in it may have called systemctl.
    EXPECT_TRUE(calls().empty());
}

// With the down marker, every one of the six commands fails with 1722 and a reason in notes,
// including create, which must not leave unit files behind.
TEST_F(ScTest, ASystemdThatCannotBeReachedIsAFailure) {
    // Creating this empty marker file is what tells the recording systemctl to behave as
    // unreachable.
    writeFile(fake_ / "down", "");
    const std::vector<std::string> cases[] = {
        {"create", "Pelorinsvc", "binPath=", "\"/opt/Pelorinsvc\"", "start=", "delayed-auto"},
        {"config", "Pelorinsvc", "binPath=", "\"/opt/Pelorinsvc\""},
        {"failure", "Pelorinsvc", "reset=", "3600", "actions=", "restart/60000"},
        {"stop", "Pelorinsvc"},
        {"start", "Pelorinsvc"},
        {"query", "Pelorinsvc"}};
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[0]);
        Answer answer = sc(arguments);
        EXPECT_EQ(answer.status, 1);
        EXPECT_EQ(answer.out, failed("OpenSCManager", "1722", "The RPC server is unavailable."));
        EXPECT_NE(answer.notes.find("systemd) cannot be reached"), std::string::npos);
    }
    EXPECT_TRUE(unitFiles().empty());
}

// config rewrites only the ExecStart and WorkingDirectory of a unit sc wrote and keeps any other
// lines, then reloads systemd.
TEST_F(ScTest, ConfigPointsAnExistingServiceAtAnotherProgram) {
    ASSERT_EQ(create("/opt/old/Pelorinsvc").status, 0);
    // A line an administrator added stays.
    writeFile(units_ / "Pelorinsvc.service", serviceUnit() + "Nice=5\n");
    setState(kStopped);
    calls();
    const std::string program = "/opt/new 100% $x/Pelorinsvc";
    Answer answer = sc({"config", "Pelorinsvc", "BINPATH=", "\"" + program + "\""});
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.out, "[SC] ChangeServiceConfig SUCCESS\n");
    EXPECT_EQ(calls(), (std::vector<std::string>{kShow, "[daemon-reload]"}));
    // The expected text is sc::serviceUnit for the new program plus the added line, so the
    // comparison follows whatever form sc::serviceUnit chooses for this path.
    EXPECT_EQ(serviceUnit(), sc::serviceUnit("Pelorinsvc", program) + "Nice=5\n");

    // A path systemd runs only through env, and back.
    const std::string quoted = "/opt/it's/Pelorinsvc";
    // A single quote in the path forces the env form; config must replace it cleanly in both
    // directions.
    ASSERT_EQ(sc({"config", "Pelorinsvc", "binPath=", "\"" + quoted + "\""}).status, 0);
    EXPECT_EQ(serviceUnit(), sc::serviceUnit("Pelorinsvc", quoted) + "Nice=5\n");
    // An unquoted path containing blanks is refused, and the unit written before it must stay
    // unchanged.
    ASSERT_EQ(sc({"config", "Pelorinsvc", "binPath=", program}).status, 1);  // unquoted blank
    ASSERT_EQ(sc({"config", "Pelorinsvc", "binPath=", "/opt/Pelorinsvc"}).status, 0);
    EXPECT_EQ(serviceUnit(), sc::serviceUnit("Pelorinsvc", "/opt/Pelorinsvc") + "Nice=5\n");
}

// Each row sets up the unit folder, systemd's knowledge and the reload outcome, then checks that
// config fails and leaves the unit file byte for byte as it was.
TEST_F(ScTest, ConfigThatCannotBeDoneChangesNothing) {
    const std::string incorrect = "The parameter is incorrect.";
    const std::string badName =
        "The filename, directory name, or volume label syntax is incorrect.";
    const std::string failedToRun = "Function failed during execution.";
    const std::string written = sc::serviceUnit("Pelorinsvc", "/opt/old/Pelorinsvc");
    auto configWith = [](const std::string& binPath) {
        return std::vector<std::string>{"config", "Pelorinsvc", "binPath=", binPath};
    };
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        // Empty means no unit file is written for this case.
        std::string unit;  // the unit file in the folder; none when empty
        bool known;        // whether systemd knows the service
        bool reloadFails;
        std::string answer;
        std::vector<std::string> calls;
    };
    // Argument errors (87, 123) make no call at all; a unit only systemd knows, or one with a
    // second ExecStart line, is refused with 1627 after the lookup; a failed reload is 1627 after
    // the reload was attempted.
    const Case cases[] = {
        {"no binPath=",
         {"config", "Pelorinsvc"},
         written,
         true,
         false,
         failed("ChangeServiceConfig", "87", incorrect),
         {}},
        {"another option",
         {"config", "Pelorinsvc", "start=", "auto"},
         written,
         true,
         false,
         failed("ChangeServiceConfig", "87", incorrect),
         {}},
        {"a relative path",
         configWith("\"Pelorinsvc\""),
         written,
         true,
         false,
         failed("ChangeServiceConfig", "87", incorrect),
         {}},
        {"a line break",
         configWith("\"/opt/a\nb/Pelorinsvc\""),
         written,
         true,
         false,
         failed("ChangeServiceConfig", "87", incorrect),
         {}},
        {"a '..' component",
         configWith("\"/opt/../Pelorinsvc\""),
         written,
         true,
         false,
         failed("ChangeServiceConfig", "123", badName),
         {}},
        {"not UTF-8",
         configWith("\"/opt/a\xff/Pelorinsvc\""),
         written,
         true,
         false,
         failed("ChangeServiceConfig", "123", badName),
         {}},
        {"no such service",
         configWith("/opt/Pelorinsvc"),
         "",
         false,
         false,
         failed("OpenService", "1060",
                "The specified service does not exist as an installed service."),
         {kShow}},
        {"a unit systemd has from elsewhere",
         configWith("/opt/Pelorinsvc"),
         "",
         true,
         false,
         failed("ChangeServiceConfig", "1627", failedToRun),
         {kShow}},
        {"a unit of two ExecStart lines",
         configWith("/opt/Pelorinsvc"),
         written + "ExecStart=/bin/true\n",
         true,
         false,
         failed("ChangeServiceConfig", "1627", failedToRun),
         {kShow}},
        {"a failed reload",
         configWith("/opt/Pelorinsvc"),
         written,
         true,
         true,
         failed("ChangeServiceConfig", "1627", failedToRun),
         {kShow, "[daemon-reload]"}},
    };
    // Every marker and file is reset at the top of each case so nothing carries over from the
    // previous row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(units_);
        fs::create_directories(units_);
        // With no state file, systemd does not know the service unless the case sets one below.
        fs::remove(fake_ / "state");
        fs::remove(fake_ / "fail-daemon-reload");
        if (!c.unit.empty()) {
            writeFile(units_ / "Pelorinsvc.service", c.unit);
        }
        if (c.known) {
            setState(kStopped);
        }
        if (c.reloadFails) {
            writeFile(fake_ / "fail-daemon-reload", "");
        }
        Answer answer = sc(c.arguments);
        EXPECT_EQ(answer.status, 1);
        EXPECT_EQ(answer.out, c.answer);
        // (as for every command, a service that does not exist needs no reason)
        EXPECT_EQ(answer.notes.empty(), c.answer.find(" 1060:") != std::string::npos);
        // Checks both that no reload happens for refused cases and that a failing reload is still
        // tried only once.
        EXPECT_EQ(calls(), c.calls);
        // After a failed reload the unit must still hold its earlier text.
        EXPECT_EQ(unitFiles(), c.unit.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{"Pelorinsvc.service"});
        if (!c.unit.empty()) {
            EXPECT_EQ(serviceUnit(), c.unit);
        }
    }
}

// Like the Windows tool, start refuses at once a program that is missing or may not be run,
// which systemd would take and fail later.
TEST_F(ScTest, StartChecksTheRegisteredProgram) {
    // The start call recorded when sc goes ahead.
    const std::string kStart = "[start][--no-block][Pelorinsvc.service]";
    const std::string notFound =
        failed("StartService", "2", "The system cannot find the file specified.");
    const std::string denied = failed("StartService", "5", "Access is denied.");
    const std::string pending = statusBlock("2  START_PENDING", "NOT_STOPPABLE");
    // What the test puts at the registered path: an executable file, a file without execute
    // permission, a folder, or nothing at all.
    enum Program { executable, plain, folder, none };
    struct Case {
        const char* what;
        std::string path;  // under root_
        Program program;
        std::string answer;
    };
    const Case cases[] = {
        {"there", "bin/Pelorinsvc", executable, pending},
        {"run through env", "it's \"here\"/Pelorinsvc", executable, pending},
        {"missing", "bin/Pelorinsvc", none, notFound},
        {"in a missing folder", "gone/Pelorinsvc", none, notFound},
        {"missing, run through env", "it's/Pelorinsvc", none, notFound},
        {"under a file", "file/Pelorinsvc", none, notFound},
        {"not executable", "bin/Pelorinsvc", plain, denied},
        {"a folder", "bin/Pelorinsvc", folder, denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_ / "programs");
        fs::create_directories(root_ / "programs" / "bin");
        // A plain file named "file" lets the "under a file" case use a path whose parent is not a
        // folder.
        writeFile(root_ / "programs" / "file", "");
        const fs::path path = root_ / "programs" / c.path;
        if (c.program == executable) {
            makeProgram(path);
        } else if (c.program == plain) {
            writeFile(path, "#!/bin/sh\n");
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        } else if (c.program == folder) {
            fs::create_directories(path);
        }
        // The unit is written with sc::serviceUnit so that start recognizes it as its own and
        // checks the program it names.
        writeFile(units_ / "Pelorinsvc.service", sc::serviceUnit("Pelorinsvc", path.string()));
        setState(kStopped);
        Answer answer = sc({"start", "Pelorinsvc"});
        EXPECT_EQ(answer.out, c.answer);
        // Only the pending answer succeeds; every refusal exits 1, explains itself in notes, and
        // stops after the lookup.
        EXPECT_EQ(answer.status, c.answer == pending ? 0 : 1);
        EXPECT_EQ(answer.notes.empty(), c.answer == pending) << answer.notes;
        const std::vector<std::string> asked = c.answer == pending
                                                   ? std::vector<std::string>{kShow, kStart}
                                                   : std::vector<std::string>{kShow};
        EXPECT_EQ(calls(), asked);
    }
    // A unit sc did not write, or none in the folder, is left to systemd.
    for (const std::string& unit :
         {std::string("[Service]\nExecStart=/gone/Pelorinsvc\n"), std::string()}) {
        // A unit sc did not write, or no unit file at all, makes start skip the program check and
        // send the start call anyway.
        fs::remove(units_ / "Pelorinsvc.service");
        if (!unit.empty()) {
            writeFile(units_ / "Pelorinsvc.service", unit);
        }
        Answer answer = sc({"start", "Pelorinsvc"});
        EXPECT_EQ(answer.out, pending);
        EXPECT_EQ(calls(), (std::vector<std::string>{kShow, kStart}));
    }
}

// When enable fails, create reloads systemd and removes the units it wrote, and reports 1627.
TEST_F(ScTest, AFailedEnableTakesTheUnitsAway) {
    writeFile(fake_ / "fail-enable", "");
    Answer answer = create("/opt/Pelorin/Pelorinsvc");
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.out, failed("CreateService", "1627", "Function failed during execution."));
    // The reload comes after the failed enable, once the written units have been taken away again.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{kShow, "[enable][Pelorinsvc.timer]", "[daemon-reload]"}));
    EXPECT_TRUE(unitFiles().empty());
}

// A unit folder that cannot be written makes create fail with 5 and leave nothing behind.
TEST_F(ScTest, AnUnwritableUnitFolderIsAccessDenied) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into a read-only folder";
    }
    // Read and search stay allowed, so unitFiles() can still list the folder afterwards.
    fs::permissions(units_, fs::perms::owner_read | fs::perms::owner_exec);
    Answer answer = create("/opt/Pelorin/Pelorinsvc");
    // Restored right after the call, before any check, so TearDown can delete the folder however
    // the checks turn out.
    fs::permissions(units_, fs::perms::owner_all);
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.out, failed("CreateService", "5", "Access is denied."));
    EXPECT_TRUE(unitFiles().empty());
}

// Runs systemd-analyze verify on units sc writes, to show that systemd accepts them; every test is
// skipped where SYSTEMD_ANALYZE is not executable.
class VerifyTest : public ScTest {
protected:
    void SetUp() override {
        // The skip comes before ScTest::SetUp, so no temporary folder is made for a skipped test.
        if (access(SYSTEMD_ANALYZE, X_OK) != 0) {
            GTEST_SKIP()
                << "systemd-analyze is not installed: the generated units are not verified";
        }
        ScTest::SetUp();
    }
    // --man=no keeps verify from looking up the manual pages the unit refers to; ErrorOutput::read
    // asks runChild to capture error output too, which is where verify writes its messages.
    childprocess::ChildResult verify(const std::string& unit) {
        return childprocess::runChild(
            {SYSTEMD_ANALYZE, "--man=no", "verify", (units_ / unit).string()}, 1 << 16,
            childprocess::ErrorOutput::read);
    }
    // No message at all: verify reports unknown or unparsable settings only as warnings.
    void expectClean(const std::string& unit) {
        childprocess::ChildResult result = verify(unit);
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(result.output, "");
    }
};

// A program path with a blank, '%' and '$' must pass verify in the service unit, the drop-in and
// the timer, and verify must fail once the program is gone.
TEST_F(VerifyTest, GeneratedUnitsPass) {
    // verify checks that the program exists and may be run, so the path must come out exact.
    fs::path program = root_ / "Pelorin 100% $sure" / "Pelorinsvc";
    makeProgram(program);
    ASSERT_EQ(create(program.string()).status, 0);
    setState(kStopped);
    ASSERT_EQ(sc({"failure", "Pelorinsvc", "reset=", "3600", "actions=", "restart/60000"}).status,
              0);
    expectClean("Pelorinsvc.service");
    expectClean("Pelorinsvc.timer");

    // Pointed at another folder's program, which must then exist.
    fs::path moved = root_ / "Pelorin 2 $new" / "Pelorinsvc";
    makeProgram(moved);
    ASSERT_EQ(sc({"config", "Pelorinsvc", "binPath=", "\"" + moved.string() + "\""}).status, 0);
    expectClean("Pelorinsvc.service");
    fs::remove(moved);
    // Removing the program config pointed at makes verify fail, which shows that the rewritten
    // ExecStart names exactly that path.
    EXPECT_NE(verify("Pelorinsvc.service").exitStatus, 0);
    ASSERT_EQ(sc({"config", "Pelorinsvc", "binPath=", "\"" + program.string() + "\""}).status, 0);
    expectClean("Pelorinsvc.service");

    // Once the original program is removed, verify must fail and say why.
    fs::remove(program);
    childprocess::ChildResult missing = verify("Pelorinsvc.service");
    EXPECT_NE(missing.exitStatus, 0);
    EXPECT_NE(missing.output.find("is not executable"), std::string::npos) << missing.output;
}

TEST_F(VerifyTest, AProgramStartedThroughEnvPasses) {
    fs::path program = root_ / "a\\b\"c'd" / "Pelorinsvc";
    makeProgram(program);
    ASSERT_EQ(create(program.string()).status, 0);
    expectClean("Pelorinsvc.service");
}

// sc's edges are systemd's: what sc refuses systemd would not load, and what it creates loads.
TEST_F(VerifyTest, TheRefusedPathsAreThoseSystemdWouldNotLoad) {
    // For every edge path, a unit systemd loads must pass verify with no message, and one it does
    // not load must fail for the setting itself.
    for (const PathCase& c : pathCases(root_)) {
        SCOPED_TRACE(c.what);
        fs::remove_all(units_);
        fs::create_directories(units_);
        // Only loadable cases get a real program; in the others a failure about a missing program
        // would hide the reason that matters.
        if (c.loaded) {
            makeProgram(c.path);
        }
        writeFile(units_ / "Pelorinsvc.service", sc::serviceUnit("Pelorinsvc", c.path));
        childprocess::ChildResult result = verify("Pelorinsvc.service");
        if (c.loaded) {
            EXPECT_EQ(result.exitStatus, 0) << result.output;
            EXPECT_EQ(result.output, "");
        } else {
            // refused as a setting, not for want of the program
            EXPECT_NE(result.exitStatus, 0);
            EXPECT_EQ(result.output.find("is not executable"), std::string::npos) << result.output;
        }
    }
}

// The program itself: its environment variables and exit status.
TEST_F(ScTest, TheProgramTakesItsFoldersFromTheEnvironment) {
    // Drives the built sc program as a separate process, with its unit folder and systemctl given
    // by these two variables.
    setenv("PELORIN_SC_UNIT_DIR", units_.c_str(), 1);
    setenv("PELORIN_SC_SYSTEMCTL", FAKE_SYSTEMCTL, 1);
    childprocess::ChildResult created = childprocess::runChild(
        {SC_PROGRAM, "create", "Pelorinsvc", "binPath=", "\"/opt/Pelorin/Pelorinsvc\"",
         "start=", "delayed-auto"},
        4096);
    childprocess::ChildResult again = childprocess::runChild(
        {SC_PROGRAM, "create", "Pelorinsvc", "binPath=", "\"/opt/Pelorin/Pelorinsvc\"",
         "start=", "delayed-auto"},
        4096);
    // Unset before the checks so that no later test sees them, even if a check here fails.
    unsetenv("PELORIN_SC_UNIT_DIR");
    unsetenv("PELORIN_SC_SYSTEMCTL");
    EXPECT_EQ(created.exitStatus, 0);
    EXPECT_EQ(created.output, "[SC] CreateService SUCCESS\n");
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(again.output,
              failed("CreateService", "1073", "The specified service already exists."));
    EXPECT_TRUE(fs::exists(units_ / "Pelorinsvc.service"));
}

// Outside a systemd machine, the default environment uses the real systemctl, and query must
// report 1722 with a reason.
TEST_F(ScTest, TheRealSystemctlWithoutSystemdIsAFailure) {
    // This folder exists when systemd runs as the init system, and there the failure could not
    // happen.
    if (access("/run/systemd/system", F_OK) == 0) {
        GTEST_SKIP() << "systemd runs on this machine";
    }
    sc::Environment real = sc::environmentFromProcess();
    // Without PELORIN_SC_SYSTEMCTL in the environment, the default program path is this one.
    ASSERT_EQ(real.systemctl, "/usr/bin/systemctl");
    if (access(real.systemctl.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "systemctl is not installed";
    }
    // Only the unit folder is redirected, so nothing is read from or written to the real unit
    // folder.
    real.unitFolder = units_.string();
    std::ostringstream out, notes;
    EXPECT_EQ(sc::runCommand({"query", "Pelorinsvc"}, real, out, notes), 1);
    EXPECT_EQ(out.str(), failed("OpenSCManager", "1722", "The RPC server is unavailable."));
    EXPECT_NE(notes.str().find("cannot be reached"), std::string::npos);
}

}  // namespace
