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

const char* kScene = R"(
person a size 150 170 sway 40
person b size 150 170 sway 40
person c size 150 170 sway 40
person still size 150 170
0 still enter 3300 450
5 a enter 600 450
5 b enter 1390 450
30 c enter 2500 450
65 a leave
95 b leave
95 c leave
)";
// The wrapper runs until the count has been 0 for three periods after the last two left, or at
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

    const std::string output = folder + "/wrapper.out";
    childprocess::ChildOptions wrapperOptions;
    wrapperOptions.environment = daemonOptions.environment;
    wrapperOptions.environment["PELORIN_CAMERA_SIM"] = socket;
    wrapperOptions.outputFile = output;
    const int exitCode = childprocess::runToEnd(
        {COUNTING_WRAPPER, folder + "/wrapper.log", std::to_string(kRunSeconds), "0", "95", "30"},
        wrapperOptions);
    const std::string printed = readFile(output);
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
