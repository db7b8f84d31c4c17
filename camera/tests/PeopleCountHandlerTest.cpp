// The reporting handler on its own: period of the reports, one error and the end, the clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "PeopleCountHandler.h"
#include "ReportRecorder.h"
#include "TestClockScale.h"
#include "win32_test_controls.h"
#include "windows.h"

namespace {

using Recorder = simtest::ReportRecorder;

class PeopleCountHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { win32test::setClockScale(5 * kTestClockScale); }
    void TearDown() override {
        handler.stop = true;
        if (thread.joinable())
            thread.join();
        win32test::setClockScale(1);
    }
    void startReporting(int periodSeconds) {
        handler.userCallback = &recorder;
        handler.callbackFrequencySeconds = periodSeconds;
        handler.stop = false;
        thread = std::thread(&PeopleCountHandler::run, &handler);
    }

    Recorder recorder;
    PeopleCountHandler handler;
    std::thread thread;
};

TEST_F(PeopleCountHandlerTest, ReportsTheLatestCountOncePerPeriod) {
    startReporting(10);
    // Counts arrive every stand-in second; only the latest one is reported per period.
    // The count delivered is the number of stand-in seconds since the start.
    const ULONGLONG started = GetTickCount64();
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        while (feeding) {
            const int seconds = static_cast<int>((GetTickCount64() - started) / 1000);
            handler.onChange(seconds, seconds % 2 == 0);
            Sleep(200);
        }
    });
    const bool arrived = recorder.waitFor([](auto& reports, auto&) { return reports.size() >= 3; });
    feeding = false;
    feeder.join();
    ASSERT_TRUE(arrived);
    auto reports = recorder.reportsNow();
    for (size_t i = 1; i < reports.size(); ++i) {
        const ULONGLONG gap = reports[i].tick - reports[i - 1].tick;
        EXPECT_GE(gap, 9000u) << "report " << i;
        EXPECT_LE(gap, 12000u) << "report " << i;
    }
    // Each report carries the latest count, not one of the period's earlier ones.
    for (const auto& report : reports) {
        const int secondsThen = static_cast<int>((report.tick - started) / 1000);
        EXPECT_GE(report.count, secondsThen - 1);
        EXPECT_LE(report.count, secondsThen);
    }
    EXPECT_GE(reports[0].tick - started, 9000u);
    EXPECT_TRUE(recorder.errorsNow().empty());
}

TEST_F(PeopleCountHandlerTest, FirstReportWithoutCountsCarriesZero) {
    startReporting(2);
    ASSERT_TRUE(recorder.waitFor([](auto& reports, auto&) { return !reports.empty(); }));
    EXPECT_EQ(recorder.reportsNow()[0].count, 0);
    EXPECT_FALSE(recorder.reportsNow()[0].busy);
}

TEST_F(PeopleCountHandlerTest, AnErrorIsReportedOnceAndEndsTheReports) {
    startReporting(1);
    handler.onChange(3, false);
    ASSERT_TRUE(recorder.waitFor([](auto& reports, auto&) { return !reports.empty(); }));
    handler.onError("Cannot get cam stream state\n");
    ASSERT_TRUE(recorder.waitFor([](auto&, auto& errors) { return !errors.empty(); }));
    // The thread ends by itself after the error: it can be joined without the stop flag.
    thread.join();
    const size_t reportsAtError = recorder.reportsNow().size();
    handler.onChange(4, false);
    Sleep(3000);
    EXPECT_EQ(recorder.errorsNow(), std::vector<std::string>{"Cannot get cam stream state\n"});
    EXPECT_EQ(recorder.reportsNow().size(), reportsAtError);
}

TEST_F(PeopleCountHandlerTest, StopEndsTheThreadWithinAPass) {
    startReporting(10);
    Sleep(500);
    handler.stop = true;
    const auto before = std::chrono::steady_clock::now();
    thread.join();
    // One pass sleeps 100 stand-in milliseconds: 1 ms of real time at this scale.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

TEST_F(PeopleCountHandlerTest, KeepsItsPeriodAcrossTheThirtyTwoBitWrap) {
    // Five stand-in seconds before the 32-bit millisecond tick wraps.
    win32test::moveClock(static_cast<int64_t>(0xFFFFFFFFu - (GetTickCount() % 0x100000000ull)) -
                         5000);
    startReporting(2);
    ASSERT_TRUE(recorder.waitFor([](auto& reports, auto&) { return reports.size() >= 5; }));
    auto reports = recorder.reportsNow();
    ASSERT_GE(reports.size(), 5u);
    // The reports straddle the wrap of the 32-bit tick.
    EXPECT_GT(reports.front().tick % 0x100000000ull, reports.back().tick % 0x100000000ull);
    std::vector<ULONGLONG> gaps;
    for (size_t i = 1; i < reports.size(); ++i) {
        const ULONGLONG gap = reports[i].tick - reports[i - 1].tick;
        // Two whole seconds of the clock have begun since the last report.
        EXPECT_GE(gap, 1000u) << "report " << i;
        gaps.push_back(gap);
    }
    // A gap is two seconds and one pass of 100 ms at most, and a single one also holds how late
    // the loaded machine woke the thread (a millisecond of it is 100 of the clock's here), so the
    // bound is on the median.
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_LE(gaps[gaps.size() / 2], 3500u);
    EXPECT_TRUE(recorder.errorsNow().empty());
}

}  // namespace
