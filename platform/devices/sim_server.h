#pragma once
// The camera-sim daemon's server: serves one machine to every process that connects to its
// Unix socket, and the control commands of `camera-sim ... ctl`. Each connection has a thread
// that serves its requests one after the other for as long as the client keeps it open.

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "machine.h"

namespace devices {

class SimServer {
public:
    explicit SimServer(Machine& machine);
    ~SimServer();
    // Binds the socket (replacing a stale one) and starts accepting.
    bool start(const std::string& path, std::string* error);
    // Stops accepting, ends every connection (hanging calls are released) and removes the socket.
    void stop();
    // Set once a client asked the daemon to quit.
    bool quitRequested() const { return quit_; }
    // Connections accepted and requests answered so far (for tests).
    int acceptedConnections() const { return accepted_; }
    int answeredRequests() const { return answered_; }

    // A control command ("list", "plug cam0", ...) with the text of a file where it needs one.
    nlohmann::json control(const std::vector<std::string>& args, const std::string& text);

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
        std::mutex writeMutex;
        bool subscribed = false;
        bool quitAfterAnswer = false;  // its serving thread's own
    };
    void acceptLoop();
    void serve(Connection* connection);
    nlohmann::json handle(const nlohmann::json& request, Connection* connection);
    // A control command's answer; *quit set when it asks the daemon to quit.
    nlohmann::json answerControl(const std::vector<std::string>& args, const std::string& text,
                                 bool* quit);
    void reapFinished();

    Machine& machine_;
    std::string path_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};  // written by stop to end the accept loop
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> quit_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> answered_{0};
    std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    int subscription_ = 0;
};

}  // namespace devices
