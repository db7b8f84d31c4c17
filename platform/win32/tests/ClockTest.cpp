#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"
#include "win32_test_controls.h"
#include "windows.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Leaves the process's clock as it found it.
class ClockTest : public ::testing::Test {
protected:
    void TearDown() override {
        win32test::setClockScale(1);
        win32test::moveClock(-moved_);
    }
    void move(int64_t ms) {
        win32test::moveClock(ms);
        moved_ += ms;
    }
    static int64_t realMs(steady_clock::time_point since) {
        return std::chrono::duration_cast<milliseconds>(steady_clock::now() - since).count();
    }
    // Truncated to whole nanoseconds, a second of real time on this clock is none of its time:
    // the clock stands still while the test reads it.
    static constexpr double kStill = 1e-12;

private:
    int64_t moved_ = 0;
};

int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

TEST_F(ClockTest, StartsAtTheSystemsMonotonicMilliseconds) {
    int64_t before = monotonicMs();
    auto ticks = static_cast<int64_t>(GetTickCount64());
    int64_t after = monotonicMs();
    EXPECT_GE(ticks, before);
    EXPECT_LE(ticks, after);
}

TEST_F(ClockTest, ThirtyTwoBitValueWrapsAndSixtyFourBitValueGoesOn) {
    const ULONGLONG wrap = 1ull << 32;
    win32test::setClockScale(kStill);
    move(static_cast<int64_t>(wrap - 1500) - static_cast<int64_t>(GetTickCount64()));
    ULONGLONG before64 = GetTickCount64();
    DWORD before = GetTickCount();
    EXPECT_EQ(before64, wrap - 1500);
    // The 32-bit value is the low half of the 64-bit one.
    EXPECT_EQ(before, static_cast<DWORD>(before64));

    win32test::setClockScale(1);
    Sleep(1600);
    win32test::setClockScale(kStill);
    ULONGLONG after64 = GetTickCount64();
    DWORD after = GetTickCount();
    EXPECT_GT(after64, wrap);
    EXPECT_EQ(after, after64 - wrap);
    // The unsigned 32-bit difference still gives the elapsed time.
    DWORD elapsed = after - before;
    EXPECT_GE(elapsed, 1600u);
    EXPECT_EQ(elapsed, after64 - before64);
}

TEST_F(ClockTest, MovesBackwardsToo) {
    auto start = steady_clock::now();
    ULONGLONG before = GetTickCount64();
    move(-10000);
    ULONGLONG after = GetTickCount64();
    // On from there at real speed.
    EXPECT_GE(after, before - 10000);
    EXPECT_LE(after, before - 10000 + static_cast<ULONGLONG>(realMs(start)) + 1);
}

TEST_F(ClockTest, ScaleSpeedsUpSleep) {
    win32test::setClockScale(100);
    ULONGLONG before = GetTickCount64();
    auto start = steady_clock::now();
    Sleep(5000);
    int64_t real = realMs(start);
    EXPECT_GE(real, 45);
    EXPECT_LT(real, 1500);
    EXPECT_GE(GetTickCount64() - before, 5000u);
}

TEST_F(ClockTest, ScaleSpeedsUpWaitTimeOuts) {
    win32test::setClockScale(100);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            Sleep(60000);
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ULONGLONG before = GetTickCount64();
    auto start = steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_TIMEOUT);
    int64_t real = realMs(start);
    EXPECT_GE(real, 45);
    EXPECT_LT(real, 1500);
    EXPECT_GE(GetTickCount64() - before, 5000u);
    // The thread's 60 s of clock time are 600 ms of real time.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

// Windows' default system timer ticks every 15.625 ms: a sleep or a wait time-out ends on the
// first tick at or after its time, so one that begins just after a tick lasts whole ticks.
TEST_F(ClockTest, SleepsAndTimeOutsEndOnTheSystemTimersTicks) {
    constexpr double kTick = 15.625;
    win32test::setClockScale(4);
    static std::atomic<bool> done{false};
    done = false;
    HANDLE running = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            while (!done) {
                Sleep(10);
            }
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(running, nullptr);
    struct Wait {
        const char* name;
        void (*wait)(HANDLE thread, DWORD milliseconds);
    };
    const Wait waits[] = {
        {"Sleep", [](HANDLE, DWORD ms) { Sleep(ms); }},
        {"WaitForSingleObject",
         [](HANDLE thread, DWORD ms) { EXPECT_EQ(WaitForSingleObject(thread, ms), WAIT_TIMEOUT); }},
    };
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.name);
        // Back-to-back waits of 1 ms wake once a tick, never more often.
        ULONGLONG start = GetTickCount64();
        int wakes = 0;
        while (GetTickCount64() - start < 500) {
            w.wait(running, 1);
            ++wakes;
        }
        EXPECT_LE(wakes, static_cast<int>(500 / kTick) + 2);
        // Each wait after the first begins just after a tick and lasts the whole ticks that
        // cover its time: 10 ms one tick, 16 ms two, 100 ms seven, 190 ms thirteen.
        for (DWORD ms : {10u, 16u, 100u, 190u}) {
            SCOPED_TRACE(ms);
            constexpr int kWaits = 5;
            ULONGLONG begin = GetTickCount64();
            for (int i = 0; i < kWaits; ++i) {
                w.wait(running, ms);
            }
            double ticks = std::ceil(ms / kTick);
            EXPECT_GE(static_cast<double>(GetTickCount64() - begin) + 1,
                      (kWaits - 1) * ticks * kTick + ms);
        }
    }
    done = true;
    EXPECT_EQ(WaitForSingleObject(running, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(running));
}

TEST_F(ClockTest, LongWaitOnAVerySlowClockStillEndsWithTheThread) {
    win32test::setClockScale(1e-9);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            std::this_thread::sleep_for(milliseconds(30));
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE - 1), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST_F(ClockTest, StaysContinuousWhenTheScaleChanges) {
    // Between two readings the clock advances by at most the real time between them times the
    // fastest scale in force; a clock that is not rebased would jump by far more.
    auto bound = [](steady_clock::time_point since, double scale) {
        auto real =
            std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::now() - since);
        return static_cast<ULONGLONG>(static_cast<double>(real.count()) / 1000 * scale) + 2;
    };
    auto beforeSlow = steady_clock::now();
    ULONGLONG slow = GetTickCount64();
    win32test::setClockScale(1000);
    auto beforeFast = steady_clock::now();
    ULONGLONG fastStart = GetTickCount64();
    EXPECT_GE(fastStart, slow);
    EXPECT_LE(fastStart - slow, bound(beforeSlow, 1000));

    Sleep(20000);  // 20 ms of real time
    auto beforeFastEnd = steady_clock::now();
    ULONGLONG fastEnd = GetTickCount64();
    EXPECT_GE(fastEnd - fastStart, 20000u);
    EXPECT_LE(fastEnd - fastStart, bound(beforeFast, 1000));

    win32test::setClockScale(1);
    ULONGLONG slowAgain = GetTickCount64();
    EXPECT_GE(slowAgain, fastEnd);
    EXPECT_LE(slowAgain - fastEnd, bound(beforeFastEnd, 1000));
    EXPECT_EQ(win32test::clockScale(), 1.0);
}

TEST_F(ClockTest, RejectsANonPositiveScale) {
    EXPECT_THROW(win32test::setClockScale(0), std::invalid_argument);
    EXPECT_THROW(win32test::setClockScale(-2), std::invalid_argument);
    EXPECT_EQ(win32test::clockScale(), 1.0);
}

// A process started with WIN32_STANDIN_CLOCK runs on that clock from its first reading.
TEST(ClockEnvironmentTest, ChildProcessReadsTheSetting) {
    struct Case {
        const char* setting;
        double scale;
        int64_t offsetMs;
    };
    const Case cases[] = {
        {"50,1000000", 50, 1000000},
        {"4", 4, 0},
        {"10,-5000", 10, -5000},
        {"fast", 1, 0},    // malformed: ignored
        {"0,1000", 1, 0},  // a scale must be positive
        {"", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        int64_t before = monotonicMs();
        childprocess::ChildProcess probe(
            {WIN32_PROBE, "clock"},
            childprocess::pipedOutput({{"WIN32_STANDIN_CLOCK", std::string(c.setting)}}));
        ASSERT_TRUE(probe.started());
        ASSERT_EQ(probe.finish(), 0);
        int64_t after = monotonicMs();
        unsigned long long ticks = 0;
        double scale = 0;
        long long sleepMs = 0;
        ASSERT_EQ(std::sscanf(probe.output().c_str(), "ticks %llu scale %lg sleep %lld", &ticks,
                              &scale, &sleepMs),
                  3)
            << probe.output();
        EXPECT_EQ(scale, c.scale);
        // The child's clock starts at its monotonic time, between the two readings here, and
        // runs `scale` times as fast until it is read, before the second one.
        EXPECT_GE(static_cast<double>(ticks), static_cast<double>(before + c.offsetMs));
        EXPECT_LE(static_cast<double>(ticks),
                  static_cast<double>(before + c.offsetMs) +
                      static_cast<double>(after - before + 1) * c.scale + 1);
        EXPECT_GE(sleepMs, static_cast<long long>(400 / c.scale) - 5);
        EXPECT_LT(sleepMs, static_cast<long long>(400 / c.scale) + 1000);
    }
}

}  // namespace
