#pragma once
// A real process running under a chosen executable name: a copy of /bin/sleep in a temporary
// folder, started without a shell and ended (and reaped) when the object goes.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

extern char** environ;

class NamedProcess {
public:
    explicit NamedProcess(const std::string& executableName) {
        char pattern[] = "/tmp/pelorin-process-XXXXXX";
        folder = mkdtemp(pattern);
        const std::string path = folder + "/" + executableName;
        std::filesystem::copy_file("/bin/sleep", path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        std::string seconds = "600";
        char* argv[] = {const_cast<char*>(executableName.c_str()), seconds.data(), nullptr};
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid = -1;
    }
    ~NamedProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(folder);
    }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    bool running() const { return pid > 0; }

private:
    std::string folder;
    pid_t pid = -1;
};
