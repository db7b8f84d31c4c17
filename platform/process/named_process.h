#pragma once
// For tests: a real process running under a chosen executable name (a copy of /bin/sleep in a
// temporary folder), ended and reaped when the object goes. It is whole once made: the kernel
// lets its parent go on before it has set up the new program's environment, which a look at
// /proc meanwhile sees empty.

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
        if (process_->started() && hasEnvironment(environment)) {
            waitForEnvironment();
        }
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
    // Whether the child starts with any variable: one of ours that is not removed, or one set.
    static bool hasEnvironment(
        const std::map<std::string, std::optional<std::string>>& environment) {
        for (const auto& change : environment) {
            if (change.second) {
                return true;
            }
        }
        for (char** item = ::environ; *item != nullptr; ++item) {
            const std::string entry(*item);
            auto change = environment.find(entry.substr(0, entry.find('=')));
            if (change == environment.end()) {
                return true;
            }
        }
        return false;
    }

    void waitForEnvironment() const {
        const std::string file = "/proc/" + std::to_string(pid()) + "/environ";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::ifstream(file).peek() == std::ifstream::traits_type::eof() &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::string folder_;
    std::unique_ptr<childprocess::ChildProcess> process_;
};
