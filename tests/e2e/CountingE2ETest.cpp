// The camera wrapper in a program of its own counts the scene of the camera-sim daemon.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CameraSimDaemon.h"
#include "child_process.h"
#include "TestClockScale.h"

namespace {

// Two people, then a third once the two are counted (a change's times are the scene's, which
// goes on: 0 is at once), one leaving once the three are, the last
// two once that is counted: the test makes each change once the count shows the one before, at
// whatever pace a loaded host lets the camera's cycles run.
const char* kScene = R"(
person a size 150 170 sway 40
person b size 150 170 sway 40
person c size 150 170 sway 40
person still size 150 170
0 still enter 3300 450
0 a enter 600 450
0 b enter 1390 450
)";
struct SceneChange {
    const char* lines;  // added to the script under way
    int count;          // what the wrapper reports once it has seen the change
};
const SceneChange kChanges[] = {
    {"0 c enter 2500 450\n", 3}, {"0 a leave\n", 2}, {"0 b leave\n0 c leave\n", 0}};
// The wrapper runs until the count has been 0 for three periods after the last change, or at
// most this long.
constexpr int kRunSeconds = 300;

std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class CountingE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelorin-counting-e2e-XXXXXX";
        folder = mkdtemp(pattern);
        std::ofstream(folder + "/scene.txt") << kScene;
    }
    void TearDown() override {
        daemon.reset();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    std::unique_ptr<simtest::CameraSimDaemon> daemon;
};

TEST_F(CountingE2ETest, TheWrapperReportsTheCountOfTheDaemonsSceneAsPeopleComeAndGo) {
    const std::string socket = folder + "/camera.sock";
    childprocess::ChildOptions daemonOptions;
    daemonOptions.environment["WIN32_STANDIN_CLOCK"] = std::to_string(kTestClockScale);
    daemon = std::make_unique<simtest::CameraSimDaemon>(
        std::vector<std::string>{CAMERA_SIM, "--socket", socket, "--scene", folder + "/scene.txt",
                                 "--serial", "E2ECAM000001"},
        daemonOptions);
    ASSERT_TRUE(std::filesystem::exists(socket));

    childprocess::ChildOptions wrapperOptions;
    wrapperOptions.environment = daemonOptions.environment;
    wrapperOptions.environment["PELORIN_CAMERA_SIM"] = socket;
    wrapperOptions.pipeInput = true;
    wrapperOptions.pipeOutput = true;
    childprocess::ChildProcess wrapper(
        {COUNTING_WRAPPER, folder + "/wrapper.log", std::to_string(kRunSeconds), "0", "30"},
        wrapperOptions);
    std::string printed;
    // Reads the wrapper's lines until one says the count is `count`; false at its end.
    auto countBecomes = [&](int count) {
        const std::string wanted = "count " + std::to_string(count) + " at ";
        for (;;) {
            const std::string line = wrapper.readLine(std::chrono::seconds(60));
            if (line.empty())
                return false;
            printed += line + "\n";
            if (line.rfind(wanted, 0) == 0)
                return true;
        }
    };
    std::string script = kScene;
    auto change = [&](const char* lines) {
        script += lines;
        std::ofstream(folder + "/change.txt") << script;
        childprocess::ChildOptions control;
        control.outputFile = folder + "/control.out";
        return childprocess::runToEnd({CAMERA_SIM, "--socket", socket, "ctl", "change",
                                       daemon->cameraName(), folder + "/change.txt"},
                                      control);
    };
    ASSERT_TRUE(countBecomes(2)) << printed;
    for (const SceneChange& c : kChanges) {
        ASSERT_EQ(change(c.lines), 0);
        ASSERT_TRUE(countBecomes(c.count)) << printed;
    }
    wrapper.closeInput();
    const int exitCode = wrapper.finish(std::chrono::seconds(60));
    printed += wrapper.output();
    EXPECT_EQ(exitCode, 0) << printed;

    const std::string log = readFile(folder + "/wrapper.log");
    EXPECT_NE(log.find(" ofxZazuVive: Camera connected S/N: E2ECAM000001 FW version: V1.3.22.7\n"),
              std::string::npos)
        << log;

    // The distinct counts, in order, from the first 2 on: two people, a third enters, one
    // leaves, the last two leave; the still face is never counted, the seam face once.
    std::vector<int> counts;
    std::istringstream lines(printed);
    std::string word;
    int count = 0;
    unsigned long long at = 0;
    std::string line;
    while (std::getline(lines, line)) {
        if (std::sscanf(line.c_str(), "count %d at %llu", &count, &at) == 2) {
            if (counts.empty() || counts.back() != count)
                counts.push_back(count);
        }
    }
    auto firstTwo = std::find(counts.begin(), counts.end(), 2);
    EXPECT_EQ(std::vector<int>(firstTwo, counts.end()), (std::vector<int>{2, 3, 2, 0})) << printed;
}

}  // namespace
