#pragma once
// Child programs started without a shell: an argument list, a chosen environment, and standard
// input, output and error where the caller wants them. `runChild` runs one to its end with a
// bound on what it keeps of the output; `ChildProcess` follows one while it runs and kills and
// reaps it if the owner ends first.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace childprocess {

struct ChildOptions {
    // Changes to the inherited environment: a value sets a variable, nullopt removes it.
    std::map<std::string, std::optional<std::string>> environment;
    // Standard input: inherited, or a pipe the owner writes to.
    bool pipeInput = false;
    // Standard output: inherited when both are unset; read through a pipe; or a file.
    bool pipeOutput = false;
    std::string outputFile;
    bool appendOutput = false;  // the file is appended to, else truncated
    // Standard error: into this file (appended), else inherited; "/dev/null" discards it.
    std::string errorFile;
    // Standard error goes where standard output goes (over `errorFile`).
    bool errorWithOutput = false;
    // The program is looked up on PATH when its name has no slash.
    bool searchPath = false;
};

// Options for a child whose standard output is read through a pipe, with these changes to the
// environment.
ChildOptions pipedOutput(std::map<std::string, std::optional<std::string>> environment = {});

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const ChildOptions& options = ChildOptions());
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Why the child could not be started or waited for; empty otherwise.
    const std::string& error() const { return error_; }
    // The write end of the input pipe and the read end of the output pipe (owned by this
    // object); -1 without one.
    int inputPipe() const { return input_; }
    int outputPipe() const { return output_; }
    // Closes the input pipe: the child reads the end of its input.
    void closeInput();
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
    // Reads the output pipe to its end, however long it takes, keeping at most `maxOutput`
    // bytes (the rest is read and dropped).
    void readOutput(size_t maxOutput);
    // The next line of the output pipe without its newline: "" at the end of the output or
    // after `timeout` without a byte.
    std::string readLine(std::chrono::milliseconds timeout);
    const std::string& output() const { return text_; }
    // Kills the child (SIGKILL) and reaps it, unless it has ended.
    void kill9();

private:
    bool reaped(int options);
    int exitCode() const;
    // Appends what the pipe gives until its end, up to `maxOutput` bytes kept; false when
    // `pollTimeoutMs` (-1: none) passed without a byte.
    bool drain(int pollTimeoutMs, size_t maxOutput);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string text_;
    std::string error_;
    std::optional<int> status_;
    bool lost_ = false;  // waitpid refused it: no longer ours to signal
};

// Runs a program to its end: the exit code, or -1 when it could not start or ended by a
// signal.
int runToEnd(const std::vector<std::string>& arguments,
             const ChildOptions& options = ChildOptions());

struct ChildResult {
    bool started = false;  // false: the program could not be run; `error` says why
    int exitStatus = -1;   // -1 when the child ended by a signal
    std::string output;    // at most `maxOutput` bytes; the rest is read and dropped
    std::string error;
};

enum class ErrorOutput { passedOn, read };

// Runs a program to its end with its standard output read (and its standard error with it, or
// passed on), the environment inherited as it is.
ChildResult runChild(const std::vector<std::string>& arguments, size_t maxOutput,
                     ErrorOutput errorOutput = ErrorOutput::passedOn);

}  // namespace childprocess

