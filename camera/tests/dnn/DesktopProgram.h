#pragma once
// The RududAzezor stand-in as a child process: face-data blocks built from a table go to it as
// lines on its standard input, and each answer comes back once the window has handled the block.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DnnFace.h"
#include "child_process.h"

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
    DesktopProgram() : program_({RUDUDAZEZOR_STANDIN}, talkingOptions()) {}
    ~DesktopProgram() { end(); }
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    bool running() const { return program_.started(); }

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
        program_.closeInput();
        if (!program_.wait(std::chrono::seconds(10))) {
            program_.kill9();
        }
    }

private:
    static childprocess::ChildOptions talkingOptions() {
        childprocess::ChildOptions options;
        options.pipeInput = true;
        options.pipeOutput = true;
        return options;
    }

    std::string request(const std::string& line) {
        const std::string text = line + "\n";
        if (write(program_.inputPipe(), text.data(), text.size()) !=
            static_cast<ssize_t>(text.size())) {
            return "";
        }
        return program_.readLine(std::chrono::seconds(10));
    }

    childprocess::ChildProcess program_;
};

}  // namespace dnntest
