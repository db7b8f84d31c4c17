// The raw-face monitor thread against a scripted back end: cycle, slot decoding, errors, stop.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <utility>
#include <thread>
#include <vector>

#include "ClockRecordChecks.h"
#include "FakeFaceCamera.h"
#include "TestClockScale.h"
#include "RawFaceMonitor.h"
#include "win32_test_controls.h"
#include "windows.h"

using namespace facetest;

namespace {

class RawFaceMonitorThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        win32test::setClockScale(kTestClockScale);
        arg.device = &camera;
        arg.callback = &faces;
        arg.devicePath = path;
    }
    void TearDown() override {
        stopMonitor();
        win32test::recordClock(false);
        win32test::setClockScale(1);
    }
    void startMonitor() { thread = std::thread(RawFaceMonitor::rawFaceMonitorFunc, &arg); }
    void stopMonitor() {
        arg.stop = true;
        if (thread.joinable())
            thread.join();
    }
    // Waits (real time) until `event` has been recorded `times` times.
    bool waitForEvent(const std::string& event, int times = 1) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            int seen = 0;
            for (const auto& e : camera.events())
                seen += e == event;
            if (seen >= times)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Ends when the thread has returned by itself (after an error), within a real-time limit.
    bool threadEndsByItself() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            for (const auto& e : camera.events()) {
                if (e.rfind("error: ", 0) == 0) {
                    thread.join();  // returns only when the thread has ended without a stop
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    char path[16] = "Fake__1";
    FakeFaceCamera camera;
    RecordingFaceData faces{&camera};
    RawFaceMonitor::RawFaceThreadArg arg;
    std::thread thread;
};

TEST_F(RawFaceMonitorThreadTest, DecodesValidSlotsAndLeavesOutEmptyAndInvalidOnes) {
    struct Case {
        uint16_t x1, y1, x2, y2;
        bool valid;
    };
    const Case cases[16] = {
        {100, 100, 200, 200, true},       // 0: an ordinary box
        {255, 100, 300, 200, false},      // 1: a byte 0xFF makes the slot empty
        {254, 100, 300, 200, true},       // 2
        {256, 100, 300, 200, true},       // 3
        {511, 100, 600, 200, false},      // 4: 0x01FF
        {1400, 1000, 1599, 1199, true},   // 5: the last pixel of the image
        {1400, 1000, 1600, 1100, false},  // 6: x2 outside
        {1400, 1000, 1500, 1200, false},  // 7: y2 outside
        {300, 300, 300, 300, true},       // 8: zero width and height
        {301, 300, 300, 400, false},      // 9: x1 > x2
        {300, 401, 400, 400, false},      // 10: y1 > y2
        {0, 0, 0, 0, true},               // 11
        {1600, 0, 1600, 10, false},       // 12
        {100, 256, 200, 510, true},       // 13
        {10, 20, 30, 1199, true},         // 14
        {0, 0, 0, 0xFFFF, false},         // 15
    };
    for (int slot = 0; slot < 16; ++slot) {
        const Case& c = cases[slot];
        putSlot(camera.records[1], slot, c.x1, c.y1, c.x2, c.y2);
    }
    startMonitor();
    ASSERT_TRUE(waitForEvent("faces"));
    stopMonitor();
    const auto readings = faces.readingsNow();
    ASSERT_FALSE(readings.empty());
    EXPECT_TRUE(readings[0][0].empty());
    EXPECT_TRUE(readings[0][2].empty());
    std::vector<int> expected;
    for (int slot = 0; slot < 16; ++slot) {
        if (cases[slot].valid)
            expected.push_back(slot);
    }
    std::vector<int> decoded;
    for (const FaceBox& box : readings[0][1]) {
        decoded.push_back(box.slot);
        EXPECT_EQ(box.x1, cases[box.slot].x1);
        EXPECT_EQ(box.y1, cases[box.slot].y1);
        EXPECT_EQ(box.x2, cases[box.slot].x2);
        EXPECT_EQ(box.y2, cases[box.slot].y2);
    }
    EXPECT_EQ(decoded, expected);
}

TEST_F(RawFaceMonitorThreadTest, ACycleOpensReadsTheThreeIspsInOrderAndCloses) {
    putSlot(camera.records[2], 4, 10, 10, 100, 100);
    camera.streamState = 2;
    startMonitor();
    ASSERT_TRUE(waitForEvent("faces"));
    stopMonitor();
    const std::vector<std::string> cycle = {"open Fake__1", "state",   "busy",   "setup 0",
                                            "read 0",       "setup 1", "read 1", "setup 2",
                                            "read 2",       "close",   "faces"};
    auto events = camera.events();
    ASSERT_GE(events.size(), cycle.size());
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + cycle.size()), cycle);
}

TEST_F(RawFaceMonitorThreadTest,
       NoValidSlotAnywhereGivesNoFaceDataAndStreamStateOtherThanTwoIsIdle) {
    camera.streamState = 0xFF;
    startMonitor();
    ASSERT_TRUE(waitForEvent("no faces", 2));
    stopMonitor();
    EXPECT_TRUE(faces.readingsNow().empty());
    for (const auto& e : camera.events())
        EXPECT_NE(e, "busy");
}

TEST_F(RawFaceMonitorThreadTest, AnIspThatNeverGetsReadyIsSkippedWithoutError) {
    camera.neverReady[1] = true;
    putSlot(camera.records[0], 0, 10, 10, 100, 100);
    putSlot(camera.records[1], 0, 10, 10, 100, 100);
    startMonitor();
    ASSERT_TRUE(waitForEvent("faces"));
    stopMonitor();
    auto readings = faces.readingsNow();
    EXPECT_EQ(readings[0][0].size(), 1u);
    EXPECT_TRUE(readings[0][1].empty());
    for (const auto& e : camera.events()) {
        EXPECT_NE(e, "read 1");
        EXPECT_EQ(e.rfind("error", 0), std::string::npos) << e;
    }
}

TEST_F(RawFaceMonitorThreadTest, AnIspThatIsNotReadyIsPolledTenTimes190MillisecondsApart) {
    // At twice real speed, where a tick of the stand-in's timer is 7.8 ms of real time: the
    // faster the clock, the more of it a host that wakes the monitor late lets pass.
    win32test::setClockScale(2);
    camera.neverReady[1] = true;
    std::mutex mutex;
    std::vector<std::pair<int, ULONGLONG>> polls;  // ISP and stand-in tick of every poll
    camera.onPoll = [&](int isp, int) {
        std::lock_guard<std::mutex> lock(mutex);
        polls.push_back({isp, win32test::markClockRecord("poll " + std::to_string(isp))});
    };
    win32test::recordClock(true);
    startMonitor();
    ASSERT_TRUE(waitForEvent("no faces", 3));
    stopMonitor();
    win32test::recordClock(false);
    std::lock_guard<std::mutex> lock(mutex);
    // Per cycle: ISP 0 once, ISP 1 ten times, ISP 2 once.
    std::vector<int> order;
    for (const auto& poll : polls)
        order.push_back(poll.first);
    std::vector<int> cycle = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2};
    ASSERT_GE(order.size(), 3 * cycle.size());
    for (size_t i = 0; i < 3 * cycle.size(); ++i)
        EXPECT_EQ(order[i], cycle[i % cycle.size()]) << i;
    // Each poll of ISP 1 after the first follows one sleep of 190 ms by the thread's own clock,
    // and nothing else that waits.
    using Kind = win32test::ClockEvent::Kind;
    const std::vector<win32test::ClockEvent> events =
        simtest::recordOfThreadThatMarked("poll 1").events;
    std::vector<std::vector<DWORD>> sleepsBefore;  // of each poll of ISP 1, since the last poll
    std::vector<DWORD> sleeps;
    for (const win32test::ClockEvent& e : events) {
        if (e.kind == Kind::sleep) {
            sleeps.push_back(e.requested);
        } else if (e.kind == Kind::mark) {
            if (e.text == "poll 1")
                sleepsBefore.push_back(sleeps);
            sleeps.clear();
        }
    }
    ASSERT_GE(sleepsBefore.size(), 30u);
    for (size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(sleepsBefore[i], i % 10 == 0 ? std::vector<DWORD>{} : std::vector<DWORD>{190})
            << "poll " << i;
    }
    size_t gaps = 0;
    for (size_t i = 1; i < 3 * cycle.size(); ++i) {
        if (polls[i].first != 1 || polls[i - 1].first != 1)
            continue;
        EXPECT_GE(polls[i].second - polls[i - 1].second, 190u) << i;
        ++gaps;
    }
    EXPECT_EQ(gaps, 27u);
}

TEST_F(RawFaceMonitorThreadTest, CyclesFollowEachOtherAfterOneToOneAndAHalfSecondsAcrossTheWrap) {
    std::vector<DWORD> starts;
    std::mutex mutex;
    camera.onPoll = [&](int isp, int poll) {
        if (isp == 0 && poll == 1) {
            std::lock_guard<std::mutex> lock(mutex);
            // Three stand-in seconds before the 32-bit tick wraps, set as the first cycle
            // begins, so that a late start of the thread does not move its cycles past it.
            if (starts.empty()) {
                win32test::moveClock(static_cast<int64_t>(0xFFFFFFFFu - GetTickCount()) - 3000);
                win32test::recordClock(true);
            }
            starts.push_back(static_cast<DWORD>(win32test::markClockRecord("cycle")));
        }
    };
    startMonitor();
    ASSERT_TRUE(waitForEvent("no faces", 7));
    stopMonitor();
    win32test::recordClock(false);
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(starts[i] - starts[i - 1], 1000u) << i;
    EXPECT_LT(starts.back(), starts.front()) << "the tick has wrapped";
    // By the thread's own clock: after a cycle it reads the tick once, then sleeps 100 ms and
    // reads it again until 1000 ms have passed since that reading; the next cycle begins at the
    // first reading that shows them passed, and at no earlier one.
    using Kind = win32test::ClockEvent::Kind;
    const std::vector<win32test::ClockEvent> events =
        simtest::recordOfThreadThatMarked("cycle").events;
    size_t cycles = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind != Kind::mark)
            continue;
        ++cycles;
        size_t j = i + 1;
        while (j < events.size() && events[j].kind == Kind::sleep)
            ++j;  // the cycle's own polls
        if (j == events.size())
            break;  // the last cycle, ended by the stop
        ASSERT_EQ(events[j].kind, Kind::reading) << "cycle " << cycles;
        const DWORD last = static_cast<DWORD>(events[j].start);
        for (++j; j < events.size() && events[j].kind != Kind::mark; j += 2) {
            EXPECT_EQ(events[j].kind, Kind::sleep) << "cycle " << cycles << " event " << j;
            EXPECT_EQ(events[j].requested, 100u) << "cycle " << cycles << " event " << j;
            if (j + 1 == events.size())
                break;  // the stop, seen after a sleep
            ASSERT_EQ(events[j + 1].kind, Kind::reading) << "cycle " << cycles << " event " << j;
            const DWORD since = static_cast<DWORD>(events[j + 1].start) - last;
            const bool next = j + 2 < events.size() && events[j + 2].kind == Kind::mark;
            if (next) {
                EXPECT_GE(since, 1000u) << "cycle " << cycles;
            } else if (j + 2 < events.size()) {
                EXPECT_LT(since, 1000u) << "cycle " << cycles << " event " << j;
            }
        }
        i = j - 1;
    }
    EXPECT_EQ(cycles, starts.size());
}

struct FaultCase {
    const char* name;
    bool openFails;
    Request failing;
    int isp;
    uint8_t setupAnswer;            // ISP `isp` answers this to its set-up
    int badReadyFlag;               // >= 0: the record of ISP `isp` carries this ready flag
    std::vector<std::string> tail;  // the last events: the error and the closing
};

class RawFaceMonitorFaultTest : public RawFaceMonitorThreadTest,
                                public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RawFaceMonitorFaultTest, ReportsOnceAndEnds) {
    const FaultCase& c = GetParam();
    camera.failing = c.failing;
    camera.failingIsp = c.isp;
    if (c.isp >= 0)
        camera.setupAnswer[c.isp] = c.setupAnswer;
    if (c.badReadyFlag >= 0)
        camera.records[c.isp][0] = static_cast<uint8_t>(c.badReadyFlag);
    camera.openSucceeds = !c.openFails;
    startMonitor();
    ASSERT_TRUE(threadEndsByItself());
    auto events = camera.events();
    ASSERT_GE(events.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(events.end() - c.tail.size(), events.end()), c.tail);
    int errors = 0;
    for (const auto& e : events) {
        errors += e.rfind("error: ", 0) == 0;
        EXPECT_NE(e, "faces");
        EXPECT_NE(e, "no faces");
    }
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(camera.opened);
}

INSTANTIATE_TEST_SUITE_P(
    EveryExchange, RawFaceMonitorFaultTest,
    ::testing::Values(
        FaultCase{"Open",
                  true,
                  Request::other,
                  -1,
                  1,
                  -1,
                  {"open Fake__1", "error: cannot open device Fake__1"}},
        FaultCase{"StreamState",
                  false,
                  Request::streamState,
                  -1,
                  1,
                  -1,
                  {"state", "close", "error: Cannot get cam stream state\n"}},
        FaultCase{"SetupTransfer",
                  false,
                  Request::setup,
                  1,
                  1,
                  -1,
                  {"setup 1", "error: control transfer set up ISP 1 failed\n", "close"}},
        FaultCase{"SetupAnswer",
                  false,
                  Request::other,
                  2,
                  0x3c,
                  -1,
                  {"setup 2", "error: setup ISP 2 failed, ret = 3c\n", "close"}},
        FaultCase{"ReadyPoll",
                  false,
                  Request::poll,
                  0,
                  1,
                  -1,
                  {"setup 0", "error: control transfer data ready ISP 0 failed\n", "close"}},
        FaultCase{"Read",
                  false,
                  Request::read,
                  1,
                  1,
                  -1,
                  {"read 1", "error: control transfer read ISP 1 failed\n", "close"}},
        FaultCase{"ReadyFlag",
                  false,
                  Request::other,
                  2,
                  1,
                  0x7,
                  {"read 2", "error: control transfer read ISP 2 inconsistent ready flag = 7\n",
                   "close"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RawFaceMonitorThreadTest, AStopDuringTheReadyPollEndsWithoutAFaceCallback) {
    camera.neverReady[0] = true;
    putSlot(camera.records[1], 0, 10, 10, 100, 100);
    camera.onPoll = [&](int, int poll) {
        if (poll == 3)
            arg.stop = true;
    };
    startMonitor();
    const auto before = std::chrono::steady_clock::now();
    thread.join();  // ends by itself once it has seen the flag
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(camera.pollsInTotal, 3);
    for (const auto& e : camera.events()) {
        EXPECT_NE(e, "faces");
        EXPECT_NE(e, "no faces");
    }
    // The thread closed the device itself: no stop operation ran here.
    EXPECT_FALSE(camera.opened);
    EXPECT_EQ(camera.events().back(), "close");
}

// A stop set during an exchange is seen at the thread's next stop point: before a ready poll
// goes out, so that none does (the device stays open for the stop operation to close), and after
// the cycle's close, so that its faces are not reported.
TEST_F(RawFaceMonitorThreadTest, AStopIsSeenBeforeEachPollAndBeforeTheFaceCallback) {
    struct Case {
        const char* stopDuring;  // the event during which the stop is set
        int polls;               // ready polls sent in all
        std::string last;        // the last event
        bool open;               // the device is left open
    };
    const Case cases[] = {
        {"setup 0", 0, "setup 0", true},
        {"setup 2", 2, "setup 2", true},
        {"read 2", 3, "close", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopDuring);
        FakeFaceCamera fresh;
        RecordingFaceData freshFaces{&fresh};
        for (auto& record : fresh.records)
            putSlot(record, 0, 10, 10, 100, 100);
        const std::string stopDuring = c.stopDuring;
        fresh.onEvent = [&](const std::string& event) {
            if (event == stopDuring)
                arg.stop = true;
        };
        arg.device = &fresh;
        arg.callback = &freshFaces;
        arg.stop = false;
        startMonitor();
        thread.join();  // ends by itself once it has seen the flag
        EXPECT_EQ(fresh.pollsInTotal, c.polls);
        EXPECT_EQ(fresh.events().back(), c.last);
        EXPECT_EQ(fresh.opened, c.open);
        EXPECT_TRUE(freshFaces.readingsNow().empty());
        for (const auto& e : fresh.events())
            EXPECT_EQ(e.rfind("error", 0), std::string::npos) << e;
    }
}

TEST_F(RawFaceMonitorThreadTest, ReturnsAtOnceWithoutCallbackOrDevice) {
    arg.callback = nullptr;
    startMonitor();
    thread.join();
    arg.callback = &faces;
    arg.device = nullptr;
    startMonitor();
    thread.join();
    EXPECT_TRUE(camera.events().empty());
}

}  // namespace
