#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "kit_test_support.h"
#include "ofKitTestControls.h"
#include "ofLog.h"
#include "ofUtils.h"

namespace {

// The test build's bound on a log file, set for one test (empty: the built-in 10 MiB).
class BoundForTheTest {
public:
    explicit BoundForTheTest(const char* bytes) {
        if (*bytes != '\0') {
            setenv("OFKIT_TEST_LOG_BYTES", bytes, 1);
        }
    }
    ~BoundForTheTest() { unsetenv("OFKIT_TEST_LOG_BYTES"); }
};

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ofSetDataPathRoot(dir.path);
        ofSetLogLevel(OF_LOG_VERBOSE);
    }
    void TearDown() override {
        ofLogToConsole();
        ofkittest::setLogFileOpenHook(nullptr);
        ofSetLogLevel(OF_LOG_NOTICE);
    }

    // The file's content after the opening lines, which are checked on the way.
    std::string linesAfterOpening(const std::string& content) {
        const std::string shape =
            "\n\n--------------------------------------- ####-##-##-##-##-##-###\n";
        bool opened = kittest::hasShape(content.substr(0, shape.size()), shape);
        EXPECT_TRUE(opened) << content;
        return opened ? content.substr(shape.size()) : content;
    }

    // The names in the folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    kittest::TempDir dir;
};

// Checks that `text` is whole lines "line <n> ...", numbered on from `first` without a gap;
// returns the number after the last one.
int numberedLinesFrom(const std::string& text, int first) {
    std::istringstream in(text);
    std::string line;
    int expected = first;
    while (std::getline(in, line)) {
        int number = -1;
        EXPECT_EQ(std::sscanf(line.c_str(), "[ error ] line %d", &number), 1) << line;
        EXPECT_EQ(number, expected) << line;
        expected = number + 1;
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    return expected;
}

TEST_F(LogFileTest, LinesHaveTheExactFormatForEveryLevelWithAndWithoutModule) {
    ofLogToFile("test.log");
    ofLogVerbose() << "v " << 1;
    ofLogNotice() << "n";
    ofLogWarning() << "w";
    ofLogError() << "e";
    ofLogFatalError() << "f";
    ofLogNotice("module") << "text";
    ofLogError("ofxZ", " spaced");
    ofLog(OF_LOG_ERROR, " SETTINGS NOT FOUND");
    ofLog(OF_LOG_WARNING) << "streamed";
    ofLogNotice() << "";
    ofLogToConsole();

    EXPECT_EQ(linesAfterOpening(kittest::readBytes(dir.file("test.log"))),
              "[verbose] v 1\n"
              "[notice ] n\n"
              "[warning] w\n"
              "[ error ] e\n"
              "[ fatal ] f\n"
              "[notice ] module: text\n"
              "[ error ] ofxZ:  spaced\n"
              "[ error ]  SETTINGS NOT FOUND\n"
              "[warning] streamed\n"
              "[notice ] \n");
}

TEST_F(LogFileTest, ThresholdDropsLowerLevels) {
    struct Case {
        ofLogLevel threshold;
        const char* expected;
    };
    const Case cases[] = {
        {OF_LOG_VERBOSE, "[verbose] v\n[notice ] n\n[ error ] e\n"},
        {OF_LOG_NOTICE, "[notice ] n\n[ error ] e\n"},
        {OF_LOG_ERROR, "[ error ] e\n"},
        {OF_LOG_SILENT, ""},
    };
    for (const Case& c : cases) {
        ofSetLogLevel(c.threshold);
        EXPECT_EQ(ofGetLogLevel(), c.threshold);
        ofLogToFile("threshold.log");
        ofLogVerbose() << "v";
        ofLogNotice() << "n";
        ofLogError() << "e";
        ofLogToConsole();
        EXPECT_EQ(linesAfterOpening(kittest::readBytes(dir.file("threshold.log"))), c.expected)
            << "threshold " << c.threshold;
    }
}

TEST_F(LogFileTest, ModuleThresholdOverridesTheGlobalOne) {
    ofSetLogLevel(OF_LOG_ERROR);
    ofSetLogLevel("chatty", OF_LOG_VERBOSE);
    ofSetLogLevel("quiet", OF_LOG_SILENT);
    ofLogToFile("modules.log");
    ofLogNotice("chatty") << "heard";
    ofLogNotice() << "dropped";
    ofLogFatalError("quiet") << "dropped too";
    ofLogToConsole();
    ofSetLogLevel("chatty", OF_LOG_ERROR);
    ofSetLogLevel("quiet", OF_LOG_ERROR);
    EXPECT_EQ(linesAfterOpening(kittest::readBytes(dir.file("modules.log"))),
              "[notice ] chatty: heard\n");
}

TEST_F(LogFileTest, AppendKeepsEarlierContentAndReplaceDropsIt) {
    kittest::writeBytes(dir.file("keep.log"), "earlier\n");
    ofLogToFile("keep.log", true);
    ofLogError() << "later";
    ofLogToConsole();
    std::string content = kittest::readBytes(dir.file("keep.log"));
    ASSERT_EQ(content.rfind("earlier\n", 0), 0u) << content;
    EXPECT_EQ(linesAfterOpening(content.substr(8)), "[ error ] later\n");

    ofLogToFile("keep.log", false);
    ofLogError() << "alone";
    ofLogToConsole();
    EXPECT_EQ(linesAfterOpening(kittest::readBytes(dir.file("keep.log"))), "[ error ] alone\n");
}

TEST_F(LogFileTest, TheFileIsReadableAndWritableByItsOwnerOnly) {
    kittest::writeBytes(dir.file("old.log"), "earlier\n");
    ASSERT_EQ(chmod(dir.file("old.log").c_str(), 0644), 0);
    for (const char* name : {"new.log", "old.log"}) {
        SCOPED_TRACE(name);
        ofLogToFile(name, true);
        ofLogToConsole();
        struct stat st {};
        ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(LogFileTest, LinesReachTheFileBeforeTheChannelCloses) {
    ofLogToFile("flushed.log", true);
    ofLogError() << "visible at once";
    std::string content = kittest::readBytes(dir.file("flushed.log"));
    EXPECT_EQ(linesAfterOpening(content), "[ error ] visible at once\n");
}

// With the file bound small enough that the run passes it once, every line is still in one of
// the two files, whole.
TEST_F(LogFileTest, TwoThreadsNeverMixTheirLines) {
    for (const char* bound : {"", "100000"}) {
        SCOPED_TRACE(std::string("bound ") + bound);
        std::remove(dir.file("threads.log").c_str());
        std::remove(dir.file("threads.log.1").c_str());
        BoundForTheTest limit(bound);
        ofLogToFile("threads.log", true);
        const int linesPerThread = 1000;
        auto writer = [&](const std::string& name) {
            for (int i = 0; i < linesPerThread; ++i) {
                ofLogError(name) << "line " << i
                                 << " of a text long enough to be split if unlocked";
            }
        };
        std::thread first(writer, "first");
        std::thread second(writer, "second");
        first.join();
        second.join();
        ofLogToConsole();

        std::string older = kittest::readBytes(dir.file("threads.log.1"));
        std::string current = kittest::readBytes(dir.file("threads.log"));
        EXPECT_EQ(older.empty(), *bound == '\0');
        std::istringstream lines(linesAfterOpening(older.empty() ? current : older + current));
        std::set<std::string> seen;
        std::string line;
        while (std::getline(lines, line)) {
            char name[16] = {0};
            int number = -1;
            int end = 0;
            ASSERT_EQ(
                std::sscanf(line.c_str(), "[ error ] %15[a-z]: line %d%n", name, &number, &end), 2)
                << line;
            EXPECT_TRUE(std::string(name) == "first" || std::string(name) == "second") << line;
            EXPECT_EQ(line.substr(static_cast<size_t>(end)),
                      " of a text long enough to be split if unlocked");
            EXPECT_TRUE(seen.insert(std::string(name) + std::to_string(number)).second) << line;
        }
        EXPECT_EQ(seen.size(), 2u * linesPerThread);
    }
}

// A file that would pass its bound is renamed to "<name>.1", replacing the one before, and the
// next line begins a new file: each file stays within the bound, both owner-only, and the lines
// of the two run on without a gap or a cut.
TEST_F(LogFileTest, AFileThatWouldPassItsBoundMakesWayForANewOne) {
    BoundForTheTest limit("1000");
    kittest::writeBytes(dir.file("run.log.1"), "from long ago\n");
    ASSERT_EQ(chmod(dir.file("run.log.1").c_str(), 0644), 0);
    ofLogToFile("run.log", true);
    const int lines = 100;
    for (int i = 0; i < lines; ++i) {
        ofLogError() << "line " << i << " of about fifty bytes, padded";
    }
    ofLogToConsole();

    std::string older = kittest::readBytes(dir.file("run.log.1"));
    std::string current = kittest::readBytes(dir.file("run.log"));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"run.log", "run.log.1"}));
    EXPECT_LE(older.size(), 1000u);
    EXPECT_LE(current.size(), 1000u);
    // The older file made way only when the next line did not fit.
    EXPECT_GT(older.size() + current.find('\n') + 1, 1000u);
    for (const char* name : {"run.log", "run.log.1"}) {
        struct stat st {};
        ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    // The new file begins with the next line, not with the opening lines.
    std::istringstream in(older + current);
    std::string line;
    int expected = -1;
    while (std::getline(in, line)) {
        int number = -1;
        int end = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "[ error ] line %d%n", &number, &end), 1) << line;
        EXPECT_EQ(line.substr(static_cast<size_t>(end)), " of about fifty bytes, padded");
        EXPECT_TRUE(expected < 0 || number == expected) << line;
        expected = number + 1;
    }
    EXPECT_EQ(expected, lines);
    EXPECT_EQ(current.back(), '\n');
}

// A file already past its bound when it is opened makes way before the opening lines: what it
// held stays whole in the older file.
TEST_F(LogFileTest, AFileOpenedPastItsBoundMakesWayFirst) {
    BoundForTheTest limit("1000");
    const std::string earlier(1200, 'e');
    kittest::writeBytes(dir.file("big.log"), earlier + "\n");
    ofLogToFile("big.log", true);
    ofLogError() << "after";
    ofLogToConsole();
    EXPECT_EQ(kittest::readBytes(dir.file("big.log.1")), earlier + "\n");
    EXPECT_EQ(linesAfterOpening(kittest::readBytes(dir.file("big.log"))), "[ error ] after\n");
}

// When the new file cannot be opened once (no descriptor left), the full one is put back under
// its name and takes that line; the next line makes way again, and from then on the files keep
// their bound.
TEST_F(LogFileTest, ANewFileThatFailedToOpenOnceIsTriedAgainWithTheNextLine) {
    BoundForTheTest limit("1000");
    kittest::writeBytes(dir.file("run.log.1"), "from long ago\n");
    int opens = 0;
    ofkittest::setLogFileOpenHook([&] { return ++opens > 1; });
    ofLogToFile("run.log", true);
    int next = 0;
    while (opens == 0 && next < 100) {
        ofLogError() << "line " << next++ << " of about fifty bytes, padded";
    }
    ASSERT_EQ(opens, 1);
    // The line of the failed open went on into the full file, back under its own name.
    EXPECT_EQ(files(), (std::vector<std::string>{"run.log"}));
    std::string full = kittest::readBytes(dir.file("run.log"));
    EXPECT_EQ(numberedLinesFrom(linesAfterOpening(full), 0), next);

    ofLogError() << "line " << next++ << " of about fifty bytes, padded";
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(kittest::readBytes(dir.file("run.log.1")), full);
    EXPECT_EQ(numberedLinesFrom(kittest::readBytes(dir.file("run.log")), next - 1), next);

    for (int i = 0; i < 100; ++i) {
        ofLogError() << "line " << next++ << " of about fifty bytes, padded";
    }
    ofLogToConsole();
    std::string older = kittest::readBytes(dir.file("run.log.1"));
    std::string current = kittest::readBytes(dir.file("run.log"));
    EXPECT_EQ(files(), (std::vector<std::string>{"run.log", "run.log.1"}));
    EXPECT_LE(older.size(), 1000u);
    EXPECT_LE(current.size(), 1000u);
    int firstOlder = -1;
    ASSERT_EQ(std::sscanf(older.c_str(), "[ error ] line %d", &firstOlder), 1) << older;
    EXPECT_EQ(numberedLinesFrom(older + current, firstOlder), next);
}

// When the full file cannot be put back either (here a folder took its name), the lines go on
// into "<name>.1" until the new file can be opened; then that one begins, and nothing is lost.
TEST_F(LogFileTest, AFullFileThatCannotBePutBackStillMakesWayOnceTheNewFileOpens) {
    BoundForTheTest limit("1000");
    bool blocked = false;
    ofkittest::setLogFileOpenHook([&] {
        if (!blocked) {
            blocked = std::filesystem::create_directory(dir.file("run.log"));
        }
        return true;
    });
    ofLogToFile("run.log", true);
    int next = 0;
    while (!blocked && next < 100) {
        ofLogError() << "line " << next++ << " of about fifty bytes, padded";
    }
    ASSERT_TRUE(blocked);
    ofLogError() << "line " << next++ << " of about fifty bytes, padded";
    ASSERT_TRUE(std::filesystem::remove(dir.file("run.log")));

    ofLogError() << "line " << next++ << " of about fifty bytes, padded";
    ofLogToConsole();
    std::string older = kittest::readBytes(dir.file("run.log.1"));
    EXPECT_EQ(numberedLinesFrom(linesAfterOpening(older), 0), next - 1);
    EXPECT_EQ(numberedLinesFrom(kittest::readBytes(dir.file("run.log")), next - 1), next);
}

TEST_F(LogFileTest, AFileThatCannotBeOpenedLeavesTheConsole) {
    ofLogToFile("no-such-folder/test.log");
    testing::internal::CaptureStderr();
    ofLogError() << "still shown";
    std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(console, "[ error ] still shown\n");
}

}  // namespace
