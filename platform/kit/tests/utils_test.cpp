/*
 * Checks the kit clock behind ofGetElapsedTimeMillis, and also timestamps and text helpers. The
 * clock is moved and sped up through the test controls, and KitClockTest's TearDown sets the scale
 * back to 1. ClockFromEnvironment reruns this same binary, limited to a disabled printing test,
 * with OFKIT_CLOCK set, then parses the "elapsed=… scale=…" line it wrote to a file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "child_process.h"
#include "kit_test_support.h"
#include "ofKitTestControls.h"
#include "ofUtils.h"

namespace {

class KitClockTest : public ::testing::Test {
protected:
    // Resets the scale even after a failed test, so later tests do not run on a fast clock.
    void TearDown() override { ofkittest::setTimeScale(1.0); }
};

TEST_F(KitClockTest, MovingTheClockMovesElapsedTime) {
    auto start = std::chrono::steady_clock::now();
    uint64_t before = ofGetElapsedTimeMillis();
    // The reading after the move may also include real time passed, plus 1 ms for truncating each
    // reading.
    ofkittest::moveElapsedTime(5000);
    uint64_t after = ofGetElapsedTimeMillis();
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Moved, and on at real speed (1 ms for the truncation of each reading).
    EXPECT_GE(after - before, 5000u);
    EXPECT_LE(after - before, 5000u + static_cast<uint64_t>(real.count()) + 1);
}

// 2^32 ms is past what a 32-bit count holds. 2^32 ms is 4294967.296 s, so the float seconds must
// exceed 4294967.
TEST_F(KitClockTest, ElapsedTimeHasSixtyFourBits) {
    const uint64_t wrap = 1ULL << 32;
    uint64_t before = ofGetElapsedTimeMillis();
    ofkittest::moveElapsedTime(static_cast<int64_t>(wrap));
    uint64_t after = ofGetElapsedTimeMillis();
    EXPECT_GE(after, wrap);
    EXPECT_GE(after - before, wrap);
    EXPECT_GT(ofGetElapsedTimef(), 4294967.0f);
}

// Real microseconds from `from` to `to`, rounded down or up: at scale 1000 one real
// microsecond is one kit millisecond.
int64_t realMicros(std::chrono::steady_clock::time_point from,
                   std::chrono::steady_clock::time_point to, bool roundUp) {
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    // Adding 999 before dividing rounds up, so 1001 ns gives 2 µs rounded up and 1 µs rounded
    // down.
    return roundUp ? (nanos + 999) / 1000 : nanos / 1000;
}

TEST_F(KitClockTest, ScaleSpeedsTheClockUpWithoutAJump) {
    using Clock = std::chrono::steady_clock;
    // An old anchor: a change of scale that forgot the time already run would jump by ~30 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    // Each kit reading lies between the real readings around it, so the kit time between two
    // readings is bounded by the real time around them and the time between them, whatever
    // the load (and 1 ms for the truncation of each reading).
    auto beforeOuter = Clock::now();
    // Real time is read just outside and inside the kit readings, so each kit value is bounded by
    // real times taken around it.
    auto before = static_cast<int64_t>(ofGetElapsedTimeMillis());
    ofkittest::setTimeScale(1000);
    auto scaled = Clock::now();
    auto justAfter = static_cast<int64_t>(ofGetElapsedTimeMillis());
    auto justAfterInner = Clock::now();
    EXPECT_GE(justAfter, before);
    // At scale 1000 a kit millisecond is a real microsecond, so the change of scale may add at
    // most the real microseconds that passed, plus 1.
    EXPECT_LE(justAfter - before, realMicros(beforeOuter, justAfterInner, true) + 1);

    auto sleepStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto sleepEnd = Clock::now();
    auto later = static_cast<int64_t>(ofGetElapsedTimeMillis());
    auto laterOuter = Clock::now();
    // A 20 ms real sleep at scale 1000 is at least 20000 kit ms. The upper bound is the real time
    // since the scale was set, rounded up.
    EXPECT_GE(later - justAfter, realMicros(sleepStart, sleepEnd, false) - 1);
    EXPECT_GE(later - justAfter, 20000);
    EXPECT_LE(later - justAfter, realMicros(scaled, laterOuter, true) + 1);
}

// Run by ClockFromEnvironment in a child process: prints the reading it starts with.
TEST(KitClockChild, DISABLED_PrintElapsed) {
    // Runs only when a child is started with --gtest_also_run_disabled_tests and a filter naming
    // it, and prints the clock as it was at the child's start.
    std::printf("elapsed=%llu scale=%g\n",
                static_cast<unsigned long long>(ofGetElapsedTimeMillis()),
                ofkittest::getTimeScale());
}

std::string runChildWithClock(const std::string& clock) {
    kittest::TempDir dir;
    childprocess::ChildOptions options;
    options.environment = {{"OFKIT_CLOCK", clock}};
    options.outputFile = dir.file("out.txt");
    // /proc/self/exe is this same test binary. Its output goes to a file in a temporary directory,
    // which is read back before the directory is removed.
    childprocess::runToEnd({"/proc/self/exe", "--gtest_filter=KitClockChild.DISABLED_PrintElapsed",
                            "--gtest_also_run_disabled_tests"},
                           options);
    return kittest::readBytes(options.outputFile);
}

struct ChildReading {
    unsigned long long elapsed = 0;
    double scale = 0;
};

ChildReading readingOf(const std::string& out) {
    ChildReading reading;
    size_t at = out.find("elapsed=");
    EXPECT_NE(at, std::string::npos) << out;
    // When the line is missing, the reading stays zeroed and the expectation above has already
    // failed.
    if (at != std::string::npos) {
        EXPECT_EQ(std::sscanf(out.c_str() + at, "elapsed=%llu scale=%lf", &reading.elapsed,
                              &reading.scale),
                  2)
            << out;
    }
    return reading;
}

TEST(ClockFromEnvironment, AChildStartsWithTheGivenScaleAndOffset) {
    // "scale,offset" starts the child at scale 25 with 4294967396 ms already elapsed, which is 100
    // above 2^32.
    ChildReading reading = readingOf(runChildWithClock("25,4294967396"));
    EXPECT_GE(reading.elapsed, 4294967396ULL);
    EXPECT_EQ(reading.scale, 25);

    // A scale with no offset starts below 2^32 ms.
    reading = readingOf(runChildWithClock("3"));
    EXPECT_LT(reading.elapsed, 4294967296ULL);
    EXPECT_EQ(reading.scale, 3);

    // An unreadable value falls back to scale 1.
    reading = readingOf(runChildWithClock("fast"));
    EXPECT_EQ(reading.scale, 1);
}

TEST(TimestampTest, DefaultFormatIsLocalTimeWithMilliseconds) {
    std::time_t before = std::time(nullptr);
    std::string stamp = ofGetTimestampString();
    std::time_t after = std::time(nullptr);
    ASSERT_TRUE(kittest::hasShape(stamp, "####-##-##-##-##-##-###")) << stamp;
    std::tm parsed{};
    ASSERT_NE(strptime(stamp.c_str(), "%Y-%m-%d-%H-%M-%S", &parsed), nullptr);
    // -1 lets mktime decide whether daylight saving applies. One second of slack on each side
    // covers the time spent between the readings.
    parsed.tm_isdst = -1;
    std::time_t stampTime = std::mktime(&parsed);
    EXPECT_GE(stampTime, before - 1);
    EXPECT_LE(stampTime, after + 1);
}

TEST(TimestampTest, CustomFormatsKeepStrftimeAndAddMilliseconds) {
    struct Case {
        const char* format;
        const char* pattern;
    };
    // Each case pairs a format with the expected shape of its output. %i adds milliseconds as
    // three characters, %% gives a literal percent sign, so "%%i" prints "%i", and text with no
    // specifiers, or an empty format, comes back unchanged.
    const Case cases[] = {
        {"%i", "###"},
        {"%H:%M:%S.%i", "##:##:##.###"},
        {"100%% at %Y", "100% at ####"},
        {"%%i", "%i"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string stamp = ofGetTimestampString(c.format);
        EXPECT_TRUE(kittest::hasShape(stamp, c.pattern)) << c.format << " -> " << stamp;
    }
}

// Case mapping works on whole UTF-8 sequences. Bytes that do not form a valid sequence are copied
// as they are, while the ASCII letters around them are still mapped.
TEST(TextTest, CaseMappingHandlesUtf8AndKeepsInvalidBytes) {
    EXPECT_EQ(ofToUpper("room 4b"), "ROOM 4B");
    EXPECT_EQ(ofToUpper("caf\xc3\xa9"), "CAF\xc3\x89");
    EXPECT_EQ(ofToLower("CAF\xc3\x89"), "caf\xc3\xa9");
    EXPECT_EQ(ofToUpper("a\xff"
                        "b\xc3"),
              "A\xff"
              "B\xc3");
    // Ill-formed sequences pass byte for byte; the letters around them are still mapped.
    const std::pair<std::string, std::string> cases[] = {
        {"\xc0\xafx", "\xc0\xafX"},
        {"\xed\xa0\x80q", "\xed\xa0\x80Q"},
        {"\xf4\x90\x80\x80q", "\xf4\x90\x80\x80Q"},
        {"q\xe2\x82", "Q\xe2\x82"},
        {"\x80\xc3\xbf", "\x80\xc5\xb8"},
        {"\xf0\x9f\x98\x80r", "\xf0\x9f\x98\x80R"},
    };
    for (const auto& [text, upper] : cases) {
        EXPECT_EQ(ofToUpper(text), upper);
    }
}

TEST(TextTest, NumbersAndTrim) {
    // ofToInt reads a leading number and ignores the rest, giving 0 when there is none. ofTrim
    // removes spaces, tabs, CR and LF from both ends, and all-space input gives an empty string.
    EXPECT_EQ(ofToInt("42"), 42);
    EXPECT_EQ(ofToInt("-7 rest"), -7);
    EXPECT_EQ(ofToInt("none"), 0);
    EXPECT_EQ(ofToString(5), "5");
    EXPECT_EQ(ofToString(1.5, 2), "1.50");
    EXPECT_EQ(ofTrim("  \t text \r\n"), "text");
    EXPECT_EQ(ofTrim("   "), "");
}

}  // namespace
