/*
 * Spawns a test's helper programs with posix_spawn, giving each the parent's environment with the
 * requested changes and sending its standard output to a pipe or a file and its standard error to
 * a file. After the child is reaped, its wait status is kept in status_, and every later query
 * answers from it without calling waitpid again. finish() drains the pipe into text_ before
 * reaping, and the destructor kills and reaps any child still unreaped.
 */
#include "ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// Builds the child's environment by applying `changes` to a copy of the parent's; a nullopt value
// removes the variable. Entries without '=' are dropped, and the map sorts the result by name.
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

// The pointers point into `texts`, which must outlive the returned vector; the trailing null ends
// the list as argv and envp require.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const ChildOptions& options) {
    // With no program to run, nothing is spawned.
    if (arguments.empty())
        return;
    const std::vector<std::string> environment = environmentWith(options.environment);
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (options.pipeOutput) {
        // O_CLOEXEC closes both pipe ends in the child at exec; only the dup2 copy on standard
        // output, which lacks the flag, stays open there.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else if (!options.outputFile.empty()) {
        posix_spawn_file_actions_addopen(
            &actions, STDOUT_FILENO, options.outputFile.c_str(),
            O_WRONLY | O_CREAT | (options.appendOutput ? O_APPEND : O_TRUNC), 0600);
    }
    if (!options.errorFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, options.errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    // The child gets the default signal mask and dispositions, whatever the test runner set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int result =
        options.searchPath
            ? posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data())
            : posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    if (result != 0)
        pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end so that a read sees end of file once the child
    // closes its output.
    if (options.pipeOutput) {
        close(pipeFds[1]);
        output_ = pipeFds[0];
    }
}

ChildProcess::~ChildProcess() {
    kill9();
    if (output_ >= 0)
        close(output_);
}

// Caches the wait status on first success, so a pid is never waited on twice; waitpid is retried
// when a signal interrupts it.
bool ChildProcess::reaped(int options) {
    if (status_)
        return true;
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid_, &status, options);
    } while (result < 0 && errno == EINTR);
    if (pid_ > 0 && result == pid_) {
        status_ = status;
        return true;
    }
    return false;
}

// Gives -1 both before reaping and when the child ended by a signal rather than by exit.
int ChildProcess::exitCode() const {
    return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

bool ChildProcess::running() {
    return pid_ > 0 && !reaped(WNOHANG);
}

// Refuses once the child has been reaped, since its pid may by then belong to another process.
bool ChildProcess::signal(int number) const {
    return pid_ > 0 && !status_ && kill(pid_, number) == 0;
}

// Checks every 10 ms until the deadline and returns nullopt if the child is still running then; a
// child that never started gives -1 at once.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!reaped(WNOHANG) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!status_)
        return std::nullopt;
    return exitCode();
}

int ChildProcess::waitForExit() {
    if (pid_ <= 0)
        return -1;
    reaped(0);
    return exitCode();
}

// The timeout applies to each wait for more output, not to the whole call: a child that stays
// silent that long is killed, then reaped.
int ChildProcess::finish(std::chrono::milliseconds timeout) {
    if (pid_ <= 0)
        return -1;
    char buffer[4096];
    while (output_ >= 0) {
        pollfd p{output_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) {
            kill(pid_, SIGKILL);
            break;
        }
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text_.append(buffer, static_cast<size_t>(n));
    }
    return waitForExit();
}

void ChildProcess::kill9() {
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        reaped(0);
    }
}

// Blocks until the child exits, with no time limit.
int runToEnd(const std::vector<std::string>& arguments, const ChildOptions& options) {
    ChildProcess child(arguments, options);
    return child.waitForExit();
}

}  // namespace testsupport
