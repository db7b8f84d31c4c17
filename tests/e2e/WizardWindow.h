#pragma once
// The wizard's window on the test's display, driven from outside as a person drives it: real X
// input through xdotool, the clipboard set with xclip, and the window's pixels read back with
// ImageMagick's import. Every step waits for what the window shows, never for a fixed time.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace service_e2e {

// One picture of the window: 24-bit RGB, rows from the top.
class WindowShot {
public:
    WindowShot() = default;
    WindowShot(std::string rgb, int width, int height)
        : rgb_(std::move(rgb)), width_(width), height_(height) {}
    bool valid() const { return width_ > 0 && rgb_.size() == size_t(width_) * size_t(height_) * 3; }
    // #RRGGBB as an integer; -1 outside the picture.
    int at(int x, int y) const {
        if (!valid() || x < 0 || y < 0 || x >= width_ || y >= height_) {
            return -1;
        }
        size_t i = (size_t(y) * size_t(width_) + size_t(x)) * 3;
        auto byte = [&](size_t k) { return int(static_cast<unsigned char>(rgb_[i + k])); };
        return byte(0) << 16 | byte(1) << 8 | byte(2);
    }

private:
    std::string rgb_;
    int width_ = 0;
    int height_ = 0;
};

// An X display of the test's own, on an Xvfb server it starts. Real input belongs to the whole
// display: a window that another test opens on a shared display comes up at the same corner, on
// top, and takes the keyboard focus, so it would take the clicks, keys and pictures meant for
// the wizard.
class PrivateDisplay {
public:
    // `scratch`: a folder for the server's error output.
    explicit PrivateDisplay(const std::string& scratch) {
        childprocess::ChildOptions options;
        options.searchPath = true;
        options.pipeOutput = true;
        options.errorFile = scratch + "/xvfb.err";
        // With -displayfd the server takes the first free display and writes its number once it
        // accepts clients.
        server_ = std::make_unique<childprocess::ChildProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                                     "-nolisten", "tcp", "-noreset"},
            options);
        if (server_->started()) {
            std::string number = server_->readLine(std::chrono::seconds(30));
            if (!number.empty()) {
                name_ = ":" + number;
            }
        }
    }
    ~PrivateDisplay() {
        // Stopped in order, the server removes its lock file and socket.
        if (server_->started() && server_->signal(SIGTERM)) {
            server_->wait(std::chrono::seconds(10));
        }
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // The DISPLAY value, e.g. ":3"; empty when the server did not come up.
    const std::string& name() const { return name_; }

private:
    std::unique_ptr<childprocess::ChildProcess> server_;
    std::string name_;
};

class WizardWindow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 540;

    // `scratch`: a folder for the clipboard's text and the tools' error output; `display`: the
    // DISPLAY the window is on.
    WizardWindow(std::string scratch, std::string display)
        : scratch_(std::move(scratch)), display_(std::move(display)) {}

    // Finds the window the process `pid` opened and gives it the keyboard focus; false when
    // none appeared within `timeout`.
    bool attach(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            std::string found =
                run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
            std::istringstream in(found);
            if (in >> window_) {
                return tool({"xdotool", "windowfocus", "--sync", window_});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    WindowShot shot() const {
        std::string rgb = run({"import", "-window", window_, "-depth", "8", "rgb:-"});
        return WindowShot(std::move(rgb), kWidth, kHeight);
    }

    // Waits until a picture of the window satisfies `shows`; false after `timeout`.
    bool waitFor(const std::function<bool(const WindowShot&)>& shows,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
        auto end = Clock::now() + timeout;
        do {
            WindowShot s = shot();
            if (s.valid() && shows(s)) {
                return true;
            }
        } while (Clock::now() < end);
        return false;
    }

    // A left click at (x, y) of the window. The kit holds a release that comes with its press
    // back to the next frame, so one command is one click the widgets see.
    bool click(int x, int y) const {
        return tool({"xdotool", "mousemove", "--window", window_, std::to_string(x),
                     std::to_string(y), "click", "1"});
    }
    // Moves the pointer to (x, y) of the window without clicking.
    bool point(int x, int y) const {
        return tool(
            {"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
    }
    bool key(const std::string& name) const { return tool({"xdotool", "key", name}); }

    // Puts `text` on the clipboard (xclip serves it once) and presses Ctrl+V; true once the
    // wizard has read the clipboard.
    bool paste(const std::string& text,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
        const std::string file = scratch_ + "/clipboard.txt";
        std::ofstream(file, std::ios::binary) << text;
        // Verbose, xclip stays in the foreground and says when it owns the selection.
        childprocess::ChildOptions options = toolOptions();
        options.outputFile = "/dev/null";
        options.errorFile = scratch_ + "/xclip.err";
        std::ofstream(options.errorFile, std::ios::trunc).close();
        childprocess::ChildProcess xclip(
            {"xclip", "-verbose", "-selection", "clipboard", "-loops", "1", "-i", file}, options);
        auto end = Clock::now() + timeout;
        while (!owns(options.errorFile)) {
            if (Clock::now() >= end || !xclip.running()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!key("ctrl+v")) {
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        auto code = xclip.wait(std::max(left, std::chrono::milliseconds(1)));
        return code.has_value() && *code == 0;
    }

private:
    static bool owns(const std::string& xclipErrors) {
        std::ifstream in(xclipErrors);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("Waiting for one selection request") != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Runs a tool to its end; its standard output.
    std::string run(const std::vector<std::string>& args) const {
        childprocess::ChildOptions options = toolOptions();
        options.pipeOutput = true;
        options.errorFile = scratch_ + "/tools.err";
        childprocess::ChildProcess child(args, options);
        child.finish(std::chrono::seconds(20));
        return child.output();
    }
    bool tool(const std::vector<std::string>& args) const {
        childprocess::ChildOptions options = toolOptions();
        options.errorFile = scratch_ + "/tools.err";
        return childprocess::runToEnd(args, options) == 0;
    }

    childprocess::ChildOptions toolOptions() const {
        childprocess::ChildOptions options;
        options.searchPath = true;
        options.environment["DISPLAY"] = display_;
        return options;
    }

    std::string scratch_;
    std::string display_;
    std::string window_;
};

}  // namespace service_e2e
