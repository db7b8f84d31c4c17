#pragma once
// The camera-sim daemon started by a test, serving one simulated camera on a Unix socket once it
// has said so; ended with SIGTERM (killed after 5 s) when the object goes.

#include <signal.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"

namespace simtest {

class CameraSimDaemon {
public:
    // Runs the daemon with `arguments` and waits (10 s at most) until it serves; throws when it
    // does not. Its standard output is read here; `options` say the rest.
    CameraSimDaemon(const std::vector<std::string>& arguments, childprocess::ChildOptions options)
        : process_(arguments, withOutputPiped(std::move(options))) {
        // "camera-sim: serving PATH (NAME)". The pipe stays open: the daemon may still write.
        const std::string line = process_.readLine(std::chrono::seconds(10));
        const size_t open = line.rfind('(');
        if (line.rfind("camera-sim: serving", 0) != 0 || open == std::string::npos ||
            line.back() != ')') {
            throw std::runtime_error("camera-sim did not start: '" + line + "'");
        }
        cameraName_ = line.substr(open + 1, line.size() - open - 2);
    }
    ~CameraSimDaemon() {
        process_.signal(SIGTERM);
        process_.wait(std::chrono::seconds(5));
    }
    CameraSimDaemon(const CameraSimDaemon&) = delete;
    CameraSimDaemon& operator=(const CameraSimDaemon&) = delete;

    // The name of the camera it serves ("cam0").
    const std::string& cameraName() const { return cameraName_; }
    pid_t pid() const { return process_.pid(); }

private:
    static childprocess::ChildOptions withOutputPiped(childprocess::ChildOptions options) {
        options.pipeOutput = true;
        return options;
    }

    childprocess::ChildProcess process_;
    std::string cameraName_;
};

}  // namespace simtest
