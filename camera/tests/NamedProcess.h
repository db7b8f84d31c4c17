#pragma once
// A real process running under a chosen executable name: a copy of /bin/sleep in a temporary
// folder, ended (and reaped) when the object goes.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"

class NamedProcess {
public:
    explicit NamedProcess(const std::string& executableName) {
        char pattern[] = "/tmp/pelorin-process-XXXXXX";
        folder = mkdtemp(pattern);
        const std::string path = folder + "/" + executableName;
        std::filesystem::copy_file("/bin/sleep", path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        process =
            std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{path, "600"});
    }
    ~NamedProcess() {
        process.reset();
        std::filesystem::remove_all(folder);
    }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    bool running() const { return process->started(); }

private:
    std::string folder;
    std::unique_ptr<testsupport::ChildProcess> process;
};
