// The reporting handler on its own: period of the reports, one error and the end, the clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ClockRecordChecks.h"
#include "PeopleCountHandler.h"
#include "ReportRecorder.h"
#include "TestClockScale.h"
#include "win32_test_controls.h"
#include "windows.h"

namespace {

using Recorder = simtest::ReportRecorder;

// A recorder that also notes, with each report, how many counts a feeder had handed over by
// then.
class FedRecorder : public Recorder {
public:
    void sending(int count) {
        std::lock_guard<std::mutex> lock(fed_);
        sent_.push_back(count);
    }
    void onChange(int numberOfPeople, bool cameraBusy) override {
        {
            std::lock_guard<std::mutex> lock(fed_);
            sentAtReport_.push_back(sent_.size());
        }
        Recorder::onChange(numberOfPeople, cameraBusy);
    }
    std::vector<int> sentNow() {
        std::lock_guard<std::mutex> lock(fed_);
        return sent_;
    }
    std::vector<size_t> sentAtReportNow() {
        std::lock_guard<std::mutex> lock(fed_);
        return sentAtReport_;
    }

private:
    std::mutex fed_;
    std::vector<int> sent_;
    std::vector<size_t> sentAtReport_;
};

class PeopleCountHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { win32test::setClockScale(5 * kTestClockScale); }
    void TearDown() override {
        stopReporting();
        win32test::recordClock(false);
        win32test::setClockScale(1);
    }
    void stopReporting() {
        handler.stop = true;
        if (thread.joinable())
            thread.join();
    }
    // The reports by the reporting thread's own clock, from its first reading on.
    static void recordTheReportingClock() { win32test::recordClock(true); }
    size_t expectReportsOncePerPeriod(int periodSeconds) {
        return simtest::expectReportsAtTheFirstReadingPastThePeriod(
            simtest::recordOfThreadThatMarked("report"), periodSeconds, 100);
    }
    // `beforeRun` runs on the reporting thread, before the handler takes its first tick.
    void startReporting(int periodSeconds, std::function<void()> beforeRun = nullptr) {
        handler.userCallback = &recorder;
        handler.callbackFrequencySeconds = periodSeconds;
        handler.stop = false;
        thread = std::thread([this, beforeRun] {
            if (beforeRun)
                beforeRun();
            handler.run();
        });
    }

    FedRecorder recorder;
    PeopleCountHandler handler;
    std::thread thread;
};

TEST_F(PeopleCountHandlerTest, ReportsTheLatestCountOncePerPeriod) {
    // Counts arrive every stand-in second; only the latest one is reported per period.
    // The count delivered is the number of stand-in seconds since the start, taken before the
    // thread takes its first tick.
    const ULONGLONG started = GetTickCount64();
    startReporting(10, recordTheReportingClock);
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        while (feeding) {
            const int seconds = static_cast<int>((GetTickCount64() - started) / 1000);
            recorder.sending(seconds);
            handler.onChange(seconds, seconds % 2 == 0);
            Sleep(200);
        }
    });
    const bool arrived = recorder.waitFor([](auto& reports, auto&) { return reports.size() >= 3; });
    feeding = false;
    feeder.join();
    ASSERT_TRUE(arrived);
    stopReporting();
    auto reports = recorder.reportsNow();
    EXPECT_EQ(expectReportsOncePerPeriod(10), reports.size());
    // Each report carries the latest count handed over, not one of the period's earlier ones;
    // the one handed over last may still have been on its way.
    const std::vector<int> sent = recorder.sentNow();
    const std::vector<size_t> sentAtReport = recorder.sentAtReportNow();
    ASSERT_GE(sentAtReport.size(), reports.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        // Before any count the handler holds 0.
        const size_t n = sentAtReport[i];
        const int latest = n >= 1 ? sent[n - 1] : 0;
        const int before = n >= 2 ? sent[n - 2] : 0;
        EXPECT_TRUE(reports[i].count == latest || reports[i].count == before)
            << "report " << i << ": " << reports[i].count << ", latest " << latest;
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
    startReporting(1);
    // The first report shows the thread in its loop. From there on the next report is 1000
    // stand-in seconds away (25 s of real time at 40 times), which a thread that looked at the
    // stop only with its reports would take.
    ASSERT_TRUE(recorder.waitFor([](auto& reports, auto&) { return !reports.empty(); }));
    {
        std::lock_guard<std::mutex> lock(handler.mutex);
        handler.callbackFrequencySeconds = 1000;
    }
    handler.stop = true;
    const auto before = std::chrono::steady_clock::now();
    thread.join();
    // One pass sleeps 100 stand-in milliseconds: a few milliseconds of real time.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

TEST_F(PeopleCountHandlerTest, KeepsItsPeriodAcrossTheThirtyTwoBitWrap) {
    // Five stand-in seconds before the 32-bit millisecond tick wraps, set on the reporting
    // thread as it begins, so that a late start of the thread does not move its reports past it.
    startReporting(2, [] {
        win32test::moveClock(static_cast<int64_t>(0xFFFFFFFFu - (GetTickCount() % 0x100000000ull)) -
                             5000);
        recordTheReportingClock();
    });
    ASSERT_TRUE(recorder.waitFor([](auto& reports, auto&) { return reports.size() >= 5; }));
    stopReporting();
    auto reports = recorder.reportsNow();
    ASSERT_GE(reports.size(), 5u);
    // Two whole seconds of the clock have begun since the last report, at the first reading
    // past them.
    EXPECT_EQ(expectReportsOncePerPeriod(2), reports.size());
    // The thread's periods straddle the wrap of the 32-bit tick: its first reading came before
    // it, its last report after.
    const auto events = simtest::recordOfThreadThatMarked("report").events;
    ASSERT_FALSE(events.empty());
    EXPECT_GT(events.front().start % 0x100000000ull, reports.back().tick % 0x100000000ull);
    EXPECT_TRUE(recorder.errorsNow().empty());
}

}  // namespace
