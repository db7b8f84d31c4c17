#pragma once
// The wizard program `Pelorin` run as an administrator runs it, from a folder that holds it
// beside Pelorinsvc, an sc tool and the data folder with its pictures and fonts, against the
// local portal and (optionally) the camera-sim daemon of a ServiceRun. It shows its window on
// the display of the test (Xvfb).

#include <gtest/gtest.h>

#include <thread>

#include "ServiceRun.h"

namespace service_e2e {

// A test that shows the wizard's window: skipped without a display.
class WizardWindowTest : public testing::Test {
protected:
    void SetUp() override {
        if (getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        }
    }
};

class WizardProgram {
public:
    // sc: the program put beside the wizard as "sc".
    WizardProgram(ServiceRun& run, const std::string& sc) : run_(run) {
        namespace fs = std::filesystem;
        fs::copy_file(PELORIN_WIZARD_EXE, run_.dir() + "/Pelorin");
        fs::copy_file(sc, run_.dir() + "/sc");
        fs::copy(PELORIN_WIZARD_ASSETS, run_.dir() + "/data/g");
    }

    void start(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {}) {
        std::vector<std::string> argv = {run_.dir() + "/Pelorin"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> vars = {
            {"PELORIN_CAMERA_SIM", run_.dir() + "/camera.sock"},
            {"OFKIT_TEST_CA_BUNDLE", portal_test::PortalFixture::caPath()},
            {"OFKIT_TEST_CONNECT_TO", run_.portal().connectTo()},
            {"OFKIT_TEST_TIME_LOG", timeLog()},
        };
        for (const auto& [k, v] : env) {
            vars[k] = v;
        }
        std::filesystem::remove(timeLog());
        wizard_ = startChild(argv, vars, run_.dir() + "/wizard.out");
    }

    Child& wizard() { return *wizard_; }

    // output.log's message lines as "[level  ] text", without the timestamps.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::istringstream in(ServiceRun::readFile(run_.dir() + "/data/output.log"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() > 10 + 23 && line[0] == '[') {
                lines.push_back(line.substr(0, 10) + line.substr(10 + 24));
            }
        }
        return lines;
    }

    // Waits (real time) until the start is over: the loop has drawn its first frame and begun
    // the next. False when the wizard ended first or `timeout` passed.
    bool waitForFirstFrame(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            if (ServiceTimes(ServiceRun::readFile(timeLog())).frames() > 1) {
                return true;
            }
            if (!wizard_->running()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits (real time) until output.log holds `line`; true when it came within `timeout`.
    bool waitForLine(const std::string& line,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            for (const auto& l : logLines()) {
                if (l == line) {
                    return true;
                }
            }
            if (!wizard_->running()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    // The kit's record of the wizard's frames (ServiceTimes reads it).
    std::string timeLog() const { return run_.dir() + "/wizard-times.log"; }

    ServiceRun& run_;
    std::unique_ptr<Child> wizard_;
};

}  // namespace service_e2e
