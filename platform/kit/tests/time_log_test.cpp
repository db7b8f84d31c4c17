// The test build's time log (OFKIT_TEST_TIME_LOG): what a program's loop did, in kit time.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "kit_test_support.h"
#include "ofAppNoWindow.h"
#include "ofAppRunner.h"
#include "ofURLFileLoader.h"
#include "ofUtils.h"

namespace {

// Two readings in setup, one in each of three frames, and in the second frame a request that
// nothing answers (port 1 of the loopback refuses at once).
class ReadingApp : public ofBaseApp {
public:
    void setup() override {
        // These two readings give the two clock lines that come before frame 0.
        ofGetElapsedTimeMillis();
        ofGetElapsedTimeMillis();
    }
    void update() override {
        ofGetElapsedTimeMillis();
        // The loopback port 1 refuses at once, so the request and its answer are both logged
        // within frame 1.
        if (ofGetFrameNum() == 1) {
            ofURLFileLoader loader;
            loader.get("http://127.0.0.1:1/nothing");
        }
        if (ofGetFrameNum() == 2) {
            // The run ends in frame 2, after that frame's reading.
            ofExit();
        }
    }
};

// Run by TimeLogTest in a child process, whose environment names the log.
TEST(TimeLogChild, DISABLED_RunThreeFrames) {
    // No window is opened, so the child process can run without a display.
    ofSetupOpenGL(std::make_shared<ofAppNoWindow>(), 400, 300, OF_WINDOW);
    ofSetFrameRate(50);
    ofRunApp(new ReadingApp);
}

// Splits a line on whitespace; a blank line gives no words.
std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

TEST(TimeLogTest, RecordsFramesReadingsAndRequestsInKitTime) {
    kittest::TempDir dir;
    childprocess::ChildOptions options;
    // The child gets the log path and a clock setting. The checks below require every logged time
    // to be at least 60000.
    options.environment = {{"OFKIT_TEST_TIME_LOG", dir.file("times.log")},
                           {"OFKIT_CLOCK", "4,60000"}};
    options.outputFile = dir.file("out.txt");
    // The child is this same test binary, limited to the disabled child test. If it exits with
    // anything but 0, the child's output is shown.
    ASSERT_EQ(childprocess::runToEnd(
                  {"/proc/self/exe", "--gtest_filter=TimeLogChild.DISABLED_RunThreeFrames",
                   "--gtest_also_run_disabled_tests"},
                  options),
              0)
        << kittest::readBytes(options.outputFile);

    std::istringstream log(kittest::readBytes(dir.file("times.log")));
    std::vector<std::string> kinds;
    unsigned long long last = 0;
    for (std::string line; std::getline(log, line);) {
        auto words = wordsOf(line);
        ASSERT_FALSE(words.empty());
        // Frame lines are kept whole so the frame numbers are compared too; other lines are
        // compared by their first word.
        kinds.push_back(words[0] == "frame" ? line : words[0]);
        // The second word is the kit time in ms. It must never decrease from one timed line to the
        // next.
        if (words[0] == "clock" || words[0] == "request" || words[0] == "answer") {
            ASSERT_GE(words.size(), 2u) << line;
            unsigned long long ms = std::stoull(words[1]);
            EXPECT_GE(ms, 60000u) << line;
            EXPECT_GE(ms, last) << "the kit clock goes back: " << line;
            last = ms;
        }
        if (words[0] == "request") {
            EXPECT_EQ(std::vector<std::string>(words.begin() + 2, words.end()),
                      (std::vector<std::string>{"GET", "http://127.0.0.1:1/nothing"}));
        }
        if (words[0] == "answer") {
            // An answer needs at least a code and a reason; a code of -1 means no response came.
            ASSERT_GE(words.size(), 4u) << "no response, and why: " << line;
            EXPECT_EQ(words[2], "-1") << line;
        }
    }
    // Setup reads twice. Each frame then logs its frame line before its update reading. Frame 1's
    // request and answer both come before frame 2.
    EXPECT_EQ(kinds, (std::vector<std::string>{"clock", "clock", "frame 0", "clock", "frame 1",
                                               "clock", "request", "answer", "frame 2", "clock"}));
}

}  // namespace
