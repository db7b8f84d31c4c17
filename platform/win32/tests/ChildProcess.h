/*
 * Starts a test child with posix_spawn from an explicit argument list and an environment built
 * from the parent's plus overrides, with its standard output connected to a pipe. finish() drains
 * that pipe until end of file or a silent spell, then reaps the child and keeps its status. The
 * destructor kills and reaps a child that finish() never reaped, and closes the read end. Copying
 * is deleted because the object owns the pid and the pipe descriptor.
 */
#pragma once
// A child process for tests: started without a shell, its standard output read through a pipe.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Declared so the constructor can copy the parent's environment.
extern char** environ;

namespace win32testing {

class ChildProcess {
public:
    // `environment` changes the inherited environment: a value sets a variable, nullopt
    // removes it.
    ChildProcess(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::optional<std::string>>& environment = {}) {
        // Keyed by name, so an override replaces an inherited value and the child's environment
        // comes out sorted by name.
        std::map<std::string, std::string> variables;
        for (char** item = environ; *item != nullptr; ++item) {
            std::string text = *item;
            size_t equals = text.find('=');
            // Entries without an equals sign are dropped.
            if (equals != std::string::npos) {
                variables[text.substr(0, equals)] = text.substr(equals + 1);
            }
        }
        for (const auto& [name, value] : environment) {
            if (value) {
                variables[name] = *value;
            } else {
                variables.erase(name);
            }
        }
        std::vector<std::string> envText;
        for (const auto& [name, value] : variables) {
            envText.push_back(name + "=" + value);
        }
        // These point into arguments and envText, which stay alive until posix_spawn has returned.
        std::vector<char*> argv, envp;
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        for (const std::string& e : envText) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);

        int pipeFds[2];
        // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copy on standard output
        // survives the spawn. If pipe2 fails, the object stays with pid_ and output_ at -1.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        // The child gets the default signal mask and dispositions.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // argv[0] is used as the path, and posix_spawn does not search PATH for it.
        if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end so that read reports end of file once the child's copies
        // close; without this, finish would always run into its time-out.
        close(pipeFds[1]);
        output_ = pipeFds[0];
    }

    ~ChildProcess() {
        // Only a child that finish has not reaped is killed, since a reaped pid may already belong
        // to another process.
        if (pid_ > 0 && !exitStatus_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            close(output_);
        }
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool signal(int number) const { return pid_ > 0 && kill(pid_, number) == 0; }

    // Reads standard output up to its end (or `timeoutMs` without progress) and waits for
    // the exit. Returns the exit code, or -1 when it did not end normally.
    int finish(int timeoutMs = 10000) {
        char buffer[4096];
        for (;;) {
            pollfd p{output_, POLLIN, 0};
            // The time-out applies to each poll, so a child that prints something every 5 s never
            // times out with the default 10000. On a time-out or a poll error the child is killed,
            // and then reaped below.
            if (poll(&p, 1, timeoutMs) <= 0) {
                kill(pid_, SIGKILL);
                break;
            }
            ssize_t n = read(output_, buffer, sizeof buffer);
            // Zero means end of file; a read error also ends the loop.
            if (n <= 0) {
                break;
            }
            text_.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        // Storing the status marks the child as reaped, so the destructor will not kill it.
        waitpid(pid_, &status, 0);
        exitStatus_ = status;
        // A child ended by a signal, such as the SIGKILL after a time-out, gives -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& output() const { return text_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
    std::optional<int> exitStatus_;
};

}  // namespace win32testing
