/*
 * Runs one program to its end with posix_spawn and no PATH lookup. A close-on-exec pipe carries
 * its standard output, and its standard error too when asked, into a buffer capped at maxOutput;
 * the rest is read and dropped, and waitpid then gives the exit code. The child starts with an
 * empty signal mask and default signal dispositions.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace sc {

ChildResult runChild(const std::vector<std::string>& arguments, size_t maxOutput,
                     ErrorOutput errorOutput) {
    ChildResult result;
    if (arguments.empty()) {
        result.error = "no program";
        return result;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (errorOutput == ErrorOutput::read) {
        // Both streams share the pipe's write end, so their bytes interleave in the order the
        // child writes them.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // Closed in the parent so the read loop sees the end once the child, and anything that
    // inherited the pipe from it, closes it.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        result.error = std::strerror(spawned);
        return result;
    }
    result.started = true;

    char buffer[4096];
    for (;;) {
        ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // output never exceeds maxOutput, so room cannot wrap; e.g. maxOutput 10 with 10 bytes
        // kept gives room 0, and later reads are dropped.
        size_t room = maxOutput - result.output.size();
        result.output.append(buffer, std::min(static_cast<size_t>(got), room));
    }
    close(pipeFds[0]);

    int status = 0;
    // The loop retries only on EINTR; any other failure returns with started true and exitStatus
    // still -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result.error = std::strerror(errno);
            return result;
        }
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace sc
