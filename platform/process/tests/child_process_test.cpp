#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "named_process.h"

using childprocess::ChildOptions;
using childprocess::ChildProcess;
using childprocess::ErrorOutput;
using childprocess::runChild;
using namespace std::chrono_literals;

namespace {

// A small program for the child to run; the shell here is the child, never a way of starting it.
std::vector<std::string> script(const std::string& text) {
    return {"/bin/sh", "-c", text, "script"};
}

// Waits, at most 10 s, until the child has written to its output pipe; true when it has. A time-out
// given after that counts from output that is there, not from a start that load can delay.
bool outputArrives(const ChildProcess& child) {
    pollfd p{child.outputPipe(), POLLIN, 0};
    return poll(&p, 1, 10000) == 1;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RunChild, ArgumentsReachTheProgramAsTheyAre) {
    // Words a shell would split, expand or run reach the program untouched.
    const std::vector<std::string> words = {"a b", "$(echo no)", "*", "x;y", "'q\"", ""};
    std::vector<std::string> arguments = script("for w in \"$@\"; do printf '[%s]' \"$w\"; done");
    arguments.insert(arguments.end(), words.begin(), words.end());
    const childprocess::ChildResult result = runChild(arguments, 4096);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, "[a b][$(echo no)][*][x;y]['q\"][]");
}

TEST(RunChild, KeepsOnlyTheBoundButReadsTheOutputToItsEnd) {
    // 1 MiB, far more than a pipe holds: the child must not block on a full pipe.
    const childprocess::ChildResult result =
        runChild(script("head -c 1048576 /dev/zero | tr '\\0' x; exit 7"), 10);
    EXPECT_EQ(result.exitStatus, 7);
    EXPECT_EQ(result.output, "xxxxxxxxxx");
}

TEST(RunChild, StandardErrorIsReadOnlyWhenAsked) {
    const auto arguments = script("echo out; echo err >&2");
    EXPECT_EQ(runChild(arguments, 100, ErrorOutput::read).output, "out\nerr\n");
    EXPECT_EQ(runChild(arguments, 100, ErrorOutput::passedOn).output, "out\n");
}

TEST(RunChild, AProgramEndedByASignalHasNoExitStatus) {
    const childprocess::ChildResult result = runChild(script("kill -9 $$"), 100);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, -1);
}

TEST(RunChild, AProgramThatCannotRunSaysWhy) {
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{}, "no program"},
        {{"/nonexistent/program"}, "No such file or directory"},
        // Without a path the program is not looked up on PATH.
        {{"sh", "-c", "true"}, "No such file or directory"},
    };
    for (const auto& c : cases) {
        const childprocess::ChildResult result = runChild(c.arguments, 100);
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.exitStatus, -1);
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(RunChild, TheChildStartsWithDefaultSignalHandling) {
    // The parent ignores SIGTERM; the child must still end by it.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &previous);
    const childprocess::ChildResult result = runChild(script("kill -TERM $$; exit 3"), 100);
    sigaction(SIGTERM, &previous, nullptr);
    EXPECT_EQ(result.exitStatus, -1);
}

TEST(ChildProcessTest, EnvironmentChangesSetAndRemoveVariables) {
    setenv("CHILD_PROCESS_TEST_KEPT", "kept", 1);
    setenv("CHILD_PROCESS_TEST_GONE", "gone", 1);
    ChildOptions options;
    options.pipeOutput = true;
    options.environment = {{"CHILD_PROCESS_TEST_NEW", "new value"},
                           {"CHILD_PROCESS_TEST_GONE", std::nullopt}};
    ChildProcess child(script("echo \"$CHILD_PROCESS_TEST_KEPT|$CHILD_PROCESS_TEST_NEW|"
                              "${CHILD_PROCESS_TEST_GONE-unset}\""),
                       options);
    unsetenv("CHILD_PROCESS_TEST_KEPT");
    unsetenv("CHILD_PROCESS_TEST_GONE");
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(child.output(), "kept|new value|unset\n");
}

TEST(ChildProcessTest, OutputAndErrorGoToFiles) {
    char pattern[] = "/tmp/child-process-test-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string out = folder + "/out", err = folder + "/err";
    std::ofstream(out) << "old text that is longer\n";
    std::ofstream(err) << "earlier\n";
    ChildOptions options;
    options.outputFile = out;
    options.errorFile = err;
    EXPECT_EQ(childprocess::runToEnd(script("echo new; echo problem >&2"), options), 0);
    EXPECT_EQ(fileText(out), "new\n");
    EXPECT_EQ(fileText(err), "earlier\nproblem\n");

    options.appendOutput = true;
    options.errorWithOutput = true;
    EXPECT_EQ(childprocess::runToEnd(script("echo more; echo again >&2"), options), 0);
    EXPECT_EQ(fileText(out), "new\nmore\nagain\n");
    std::filesystem::remove_all(folder);
}

TEST(ChildProcessTest, TalksLineByLineThroughItsPipes) {
    ChildOptions options;
    options.pipeInput = true;
    options.pipeOutput = true;
    ChildProcess child(script("while read line; do echo \"got $line\"; done; echo end"), options);
    ASSERT_TRUE(child.started());
    const std::string request = "one\n";
    ASSERT_EQ(write(child.inputPipe(), request.data(), request.size()), 4);
    EXPECT_EQ(child.readLine(10s), "got one");
    child.closeInput();
    EXPECT_EQ(child.readLine(10s), "end");
    EXPECT_EQ(child.readLine(10s), "");  // the end of the output
    EXPECT_EQ(child.wait(10s), std::optional<int>(0));
}

TEST(ChildProcessTest, ReadLineGivesUpAfterItsTimeout) {
    ChildOptions options;
    options.pipeOutput = true;
    ChildProcess child(script("printf part; exec sleep 30"), options);
    ASSERT_TRUE(outputArrives(child));
    EXPECT_EQ(child.readLine(200ms), "part");
    EXPECT_TRUE(child.running());
}

TEST(ChildProcessTest, FinishKillsAChildThatStopsWriting) {
    ChildOptions options;
    options.pipeOutput = true;
    ChildProcess child(script("echo first; exec sleep 30"), options);
    ASSERT_TRUE(outputArrives(child));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(child.finish(200ms), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(child.output(), "first\n");
    EXPECT_FALSE(child.running());
}

TEST(ChildProcessTest, WaitTellsARunningChildFromAnEndedOne) {
    ChildProcess sleeper({"/bin/sleep", "30"});
    EXPECT_EQ(sleeper.wait(50ms), std::nullopt);
    EXPECT_TRUE(sleeper.signal(SIGTERM));
    EXPECT_EQ(sleeper.wait(10s), std::optional<int>(-1));
    EXPECT_FALSE(sleeper.signal(SIGTERM));  // reaped: its id may belong to another process

    ChildOptions options;
    options.searchPath = true;
    ChildProcess found({"sh", "-c", "exit 4"}, options);
    EXPECT_EQ(found.waitForExit(), 4);
}

TEST(ChildProcessTest, TheOwnerEndingEndsAndReapsTheChild) {
    pid_t pid = -1;
    {
        ChildProcess sleeper({"/bin/sleep", "30"});
        ASSERT_TRUE(sleeper.started());
        pid = sleeper.pid();
    }
    // Neither running nor a zombie: the process id is gone.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(NamedProcessTest, RunsUnderTheGivenExecutableName) {
    std::string name;
    {
        NamedProcess program("Some Program.EXE");
        ASSERT_TRUE(program.running());
        std::ifstream comm("/proc/" + std::to_string(program.pid()) + "/comm");
        std::getline(comm, name);
    }
    // The kernel keeps the first 15 bytes of the name.
    EXPECT_EQ(name, "Some Program.EX");
}

}  // namespace
