#pragma once
// For tests: a real process running under a chosen executable name (a copy of /bin/sleep in a
// temporary folder), ended and reaped when the object goes.

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "child_process.h"

class NamedProcess {
public:
    // `environment` changes the inherited environment, as ChildOptions::environment does.
    explicit NamedProcess(
        const std::string& executableName,
        const std::map<std::string, std::optional<std::string>>& environment = {}) {
        char pattern[] = "/tmp/pelorin-process-XXXXXX";
        folder_ = mkdtemp(pattern);
        const std::string path = folder_ + "/" + executableName;
        std::filesystem::copy_file("/bin/sleep", path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        childprocess::ChildOptions options;
        options.environment = environment;
        process_ = std::make_unique<childprocess::ChildProcess>(
            std::vector<std::string>{path, "600"}, options);
    }
    ~NamedProcess() {
        process_.reset();
        std::filesystem::remove_all(folder_);
    }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

    bool running() const { return process_->started(); }
    pid_t pid() const { return process_->pid(); }

private:
    std::string folder_;
    std::unique_ptr<childprocess::ChildProcess> process_;
};
