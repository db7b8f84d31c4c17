/*
 * Starts a program with posix_spawn and follows it until it is reaped. The constructor builds argv
 * and, only when changes are given, a merged environment; it creates close-on-exec pipes, records
 * where the child's standard streams go as file actions, and resets the child's signal state, and
 * the parent keeps only the pipe ends it uses. Reaping goes through reaped, which either caches
 * the wait status in status_ or marks the child lost; running, wait, waitForExit, signal and kill9
 * all check that state. Output is read either in bulk into text_ by drain, or one byte at a time
 * by readLine, which returns its line without touching text_.
 */
#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

extern char** environ;

namespace childprocess {

namespace {

// Merges the inherited environment with the changes: a value overwrites, nullopt erases, and
// inherited entries without '=' are dropped. A std::map holds the merge, so the result comes out
// sorted by name; e.g. inherited A=1, B=2 with changes {B: nullopt, C: 3} gives A=1, C=3.
std::vector<std::string> environmentWith(
    const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> variables;
    for (char** item = environ; *item != nullptr; ++item) {
        const std::string text = *item;
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

// Builds the null-terminated array that exec-style calls take; the pointers refer into `texts`, so
// that vector must outlive the array and stay unchanged. The const_cast only matches the spawn
// signature.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

void closeIfOpen(int& fd) {
    if (fd >= 0)
        close(fd);
    // Resetting to -1 lets later calls on the same variable do nothing instead of closing a reused
    // descriptor number.
    fd = -1;
}

// Where the child's standard streams go, as spawn file actions.
class StreamActions {
public:
    StreamActions() { posix_spawn_file_actions_init(&actions_); }
    ~StreamActions() { posix_spawn_file_actions_destroy(&actions_); }
    StreamActions(const StreamActions&) = delete;
    StreamActions& operator=(const StreamActions&) = delete;

    posix_spawn_file_actions_t* get() { return &actions_; }
    // The child applies file actions in the order they were added, so a later dup2 sees what
    // earlier actions set up.
    void dup(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }
    void open(int to, const std::string& path, int flags) {
        posix_spawn_file_actions_addopen(&actions_, to, path.c_str(), flags, 0600);
    }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

ChildOptions pipedOutput(std::map<std::string, std::optional<std::string>> environment) {
    ChildOptions options;
    options.environment = std::move(environment);
    options.pipeOutput = true;
    return options;
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const ChildOptions& options) {
    if (arguments.empty()) {
        error_ = "no program";
        return;
    }
    std::vector<std::string> environment;
    // With no changes the parent's environ is passed as is, and the empty envp goes unused.
    if (!options.environment.empty())
        environment = environmentWith(options.environment);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 copies made by the file
    // actions do not carry the flag, so only the intended standard streams survive the exec. If
    // the second pipe fails, the first pipe's ends are closed here.
    if ((options.pipeInput && pipe2(in, O_CLOEXEC) != 0) ||
        (options.pipeOutput && pipe2(out, O_CLOEXEC) != 0)) {
        error_ = std::strerror(errno);
        closeIfOpen(in[0]);
        closeIfOpen(in[1]);
        return;
    }
    StreamActions actions;
    if (options.pipeInput)
        actions.dup(in[0], STDIN_FILENO);
    if (options.pipeOutput) {
        actions.dup(out[1], STDOUT_FILENO);
    } else if (!options.outputFile.empty()) {
        actions.open(STDOUT_FILENO, options.outputFile,
                     O_WRONLY | O_CREAT | (options.appendOutput ? O_APPEND : O_TRUNC));
    }
    if (options.errorWithOutput) {
        // This action follows the standard output action, so standard error goes wherever standard
        // output now points: the pipe, the file, or the inherited stream.
        actions.dup(STDOUT_FILENO, STDERR_FILENO);
    } else if (!options.errorFile.empty()) {
        actions.open(STDERR_FILENO, options.errorFile, O_WRONLY | O_CREAT | O_APPEND);
    }
    // The child gets the default signal mask and dispositions, whatever its parent set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // envp points into `environment`, which lives until the constructor returns, past the spawn.
    char** env = options.environment.empty() ? environ : envp.data();
    const int spawned =
        options.searchPath
            ? posix_spawnp(&pid_, argv[0], actions.get(), &attributes, argv.data(), env)
            : posix_spawn(&pid_, argv[0], actions.get(), &attributes, argv.data(), env);
    posix_spawnattr_destroy(&attributes);
    // The parent drops the child's ends. While out[1] stayed open here, reads of the output pipe
    // would never reach their end.
    closeIfOpen(in[0]);
    closeIfOpen(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (spawned != 0) {
        pid_ = -1;
        // posix_spawn returns the error number instead of setting errno.
        error_ = std::strerror(spawned);
        closeIfOpen(input_);
        closeIfOpen(output_);
    }
}

ChildProcess::~ChildProcess() {
    // Input is closed first so a child blocked on its standard input sees the end; the kill and
    // the blocking reap follow, so no zombie is left behind.
    closeIfOpen(input_);
    kill9();
    closeIfOpen(output_);
}

void ChildProcess::closeInput() {
    closeIfOpen(input_);
}

bool ChildProcess::reaped(int options) {
    if (status_)
        return true;
    if (pid_ <= 0 || lost_)
        return false;
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid_, &status, options);
    } while (result < 0 && errno == EINTR);
    // With WNOHANG a child that is still running gives 0, which falls through to false without
    // marking it lost.
    if (result == pid_) {
        status_ = status;
        return true;
    }
    if (result < 0) {
        // Not ours to wait for (any more): that process id is never signalled again.
        error_ = std::strerror(errno);
        lost_ = true;
    }
    return false;
}

int ChildProcess::exitCode() const {
    // Gives -1 both before the child is reaped and when it ended by a signal.
    return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

bool ChildProcess::running() {
    return pid_ > 0 && !lost_ && !reaped(WNOHANG);
}

bool ChildProcess::signal(int number) const {
    return pid_ > 0 && !status_ && !lost_ && kill(pid_, number) == 0;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Polls every 10 ms instead of blocking, so the timeout holds; e.g. a 50 ms timeout on a
    // sleeping child returns nullopt after about five checks.
    while (running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A lost child counts as ended and gives -1.
    if (!status_ && !lost_)
        return std::nullopt;
    return exitCode();
}

int ChildProcess::waitForExit() {
    if (pid_ <= 0)
        return -1;
    reaped(0);
    return exitCode();
}

bool ChildProcess::drain(int pollTimeoutMs, size_t maxOutput) {
    char buffer[4096];
    // Reading goes on past maxOutput, with the extra bytes dropped, so the child never blocks on a
    // full pipe.
    while (output_ >= 0) {
        if (pollTimeoutMs >= 0) {
            pollfd p{output_, POLLIN, 0};
            const int ready = poll(&p, 1, pollTimeoutMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
        }
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // The min keeps room at zero even when an earlier call with a larger bound kept more; e.g.
        // maxOutput 10 with 8 bytes kept gives room 2, so a 4096-byte read adds only 2.
        const size_t room = maxOutput - std::min(maxOutput, text_.size());
        text_.append(buffer, std::min(static_cast<size_t>(n), room));
    }
    return true;
}

int ChildProcess::finish(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return -1;
    // Keeps everything. If the output stalls for the timeout, SIGKILL ends the child and the
    // blocking wait reaps it, which gives -1.
    if (!drain(static_cast<int>(timeout.count()), std::numeric_limits<size_t>::max()))
        signal(SIGKILL);
    return waitForExit();
}

void ChildProcess::readOutput(size_t maxOutput) {
    drain(-1, maxOutput);
}

std::string ChildProcess::readLine(std::chrono::milliseconds timeout) {
    std::string line;
    char c = 0;
    while (output_ >= 0) {
        pollfd p{output_, POLLIN, 0};
        // The timeout applies to each byte, not to the whole line.
        const int ready = poll(&p, 1, static_cast<int>(timeout.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Reads one byte at a time so nothing after the newline is taken from the pipe. A timeout
        // or the end returns what was read so far, which can be a partial line.
        if (ready <= 0 || read(output_, &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    return line;
}

void ChildProcess::kill9() {
    if (pid_ > 0 && !status_ && !lost_) {
        kill(pid_, SIGKILL);
        // SIGKILL cannot be caught or ignored, so this blocking wait returns once the child has
        // ended.
        reaped(0);
    }
}

int runToEnd(const std::vector<std::string>& arguments, const ChildOptions& options) {
    ChildProcess child(arguments, options);
    return child.waitForExit();
}

ChildResult runChild(const std::vector<std::string>& arguments, size_t maxOutput,
                     ErrorOutput errorOutput) {
    ChildOptions options = pipedOutput();
    options.errorWithOutput = errorOutput == ErrorOutput::read;
    ChildProcess child(arguments, options);
    ChildResult result;
    result.started = child.started();
    if (result.started) {
        // Reading comes before waiting: a child that fills the pipe would otherwise block forever
        // while the parent waited for it to exit.
        child.readOutput(maxOutput);
        result.exitStatus = child.waitForExit();
        result.output = child.output();
    }
    result.error = child.error();
    return result;
}

}  // namespace childprocess
