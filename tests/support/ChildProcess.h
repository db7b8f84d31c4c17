#pragma once
// A child process for tests: started without a shell, with a chosen environment and standard
// output and error sent where the test wants them; killed and reaped if the test ends first.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ChildOptions {
    // Changes to the inherited environment: a value sets a variable, nullopt removes it.
    std::map<std::string, std::optional<std::string>> environment;
    // Standard output: inherited when both are unset; read through a pipe; or a file.
    bool pipeOutput = false;
    std::string outputFile;
    bool appendOutput = false;  // the file is appended to, else truncated
    // Standard error into this file (appended), else inherited; "/dev/null" discards it.
    std::string errorFile;
    // The program is looked up on PATH when its name has no slash.
    bool searchPath = false;
};

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const ChildOptions& options = ChildOptions());
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The read end of the output pipe (owned by the child object); -1 without a pipe.
    int outputPipe() const { return output_; }
    bool running();
    bool signal(int number) const;
    // The exit code once the child ended within `timeout`; -1 after a signal; nullopt while
    // it still runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Waits for the end however long it takes: the exit code, or -1 after a signal.
    int waitForExit();
    // Reads the output pipe to its end (killing the child after `timeout` without progress)
    // and waits for the exit: the exit code, or -1.
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    const std::string& output() const { return text_; }
    // Kills the child (SIGKILL) and reaps it, unless it has ended.
    void kill9();

private:
    bool reaped(int options);
    int exitCode() const;

    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
    std::optional<int> status_;
};

// Runs a program to its end: the exit code, or -1 when it could not start or ended by a
// signal.
int runToEnd(const std::vector<std::string>& arguments,
             const ChildOptions& options = ChildOptions());

}  // namespace testsupport
