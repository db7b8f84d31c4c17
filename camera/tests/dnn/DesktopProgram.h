#pragma once
// The RududAzezor stand-in as a child process: face-data blocks built from a table go to it as
// lines on its standard input, and each answer comes back once the window has handled the block.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DnnFace.h"

extern char** environ;

namespace dnntest {

struct Block {
    std::vector<Face> faces;
    uint32_t busy = 0;
    int32_t status = 2;
    unsigned long long dwData = 33;
    size_t cbData = 32780;
};

// Faces that every test counts: well inside the panorama, near enough for any distance limit.
inline Block faces(int count, uint32_t busy = 0) {
    return Block{std::vector<Face>(static_cast<size_t>(count), Face{1000, 300, 1400, 800}), busy};
}

class DesktopProgram {
public:
    DesktopProgram() {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string path = RUDUDAZEZOR_STANDIN;
        char* argv[] = {path.data(), nullptr};
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~DesktopProgram() { end(); }
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    bool running() const { return pid_ > 0; }

    // Sends the block once the library's window is there; the answer, or "" when the program
    // did not answer within 10 s.
    std::string send(const Block& block) {
        std::ostringstream line;
        line << block.dwData << ' ' << block.cbData << ' ' << block.status << ' ' << block.busy
             << ' ' << block.faces.size();
        for (const Face& f : block.faces) {
            line << ' ' << f.valid << ' ' << f.x1 << ' ' << f.x2 << ' ' << f.y1 << ' ' << f.y2
                 << ' ' << f.frameWidth << ' ' << f.frameHeight << ' ' << f.confidence;
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::string answer = request(line.str());
            if (answer != "none" || std::chrono::steady_clock::now() > limit) {
                return answer;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Ends the program at the end of its input and waits until it has gone. It is killed only
    // when it does not end within 10 s: a sanitizer's leak check at its exit runs in a process of
    // the same name, which a kill would leave behind in the process list.
    void end() {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
        if (pid_ > 0) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (waitpid(pid_, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > limit) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            pid_ = -1;
        }
        if (output_ >= 0) {
            close(output_);
            output_ = -1;
        }
    }

private:
    std::string request(const std::string& line) {
        const std::string text = line + "\n";
        if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return "";
        }
        std::string answer;
        char c = 0;
        for (;;) {
            pollfd p{output_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0 || read(output_, &c, 1) != 1) {
                return "";
            }
            if (c == '\n') {
                return answer;
            }
            answer.push_back(c);
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

}  // namespace dnntest
