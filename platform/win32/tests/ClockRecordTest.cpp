// The record of the clock as each thread sees it: what a thread read, slept and marked, in its
// order, apart from other threads; only while a test records.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "win32_test_controls.h"
#include "windows.h"

namespace {

using Kind = win32test::ClockEvent::Kind;

// TearDown turns recording off so that a failing test does not leave it on for the next one.
class ClockRecordTest : public ::testing::Test {
protected:
    void TearDown() override { win32test::recordClock(false); }
    // Returns a copy of that thread's events, or an empty list when the thread has no record.
    static std::vector<win32test::ClockEvent> recordOf(std::thread::id thread) {
        for (const win32test::ThreadClockRecord& t : win32test::clockRecords()) {
            if (t.thread == thread)
                return t.events;
        }
        return {};
    }
};

// Sleep(0) is noted as a sleep too, with 0 requested, so five events are expected in all.
TEST_F(ClockRecordTest, ReadingsSleepsAndMarksInTheThreadsOrder) {
    win32test::recordClock(true);
    const ULONGLONG first = GetTickCount64();
    Sleep(20);
    Sleep(0);
    const uint64_t marked = win32test::markClockRecord("here");
    const DWORD last = GetTickCount();
    win32test::recordClock(false);

    const auto events = recordOf(std::this_thread::get_id());
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, Kind::reading);
    EXPECT_EQ(events[0].start, first);
    EXPECT_EQ(events[1].kind, Kind::sleep);
    EXPECT_EQ(events[1].requested, 20u);
    EXPECT_GE(events[1].start, first);
    // A sleep's end is at least its start plus the requested milliseconds of clock time.
    EXPECT_GE(events[1].end, events[1].start + 20);
    EXPECT_EQ(events[2].kind, Kind::sleep);
    EXPECT_EQ(events[2].requested, 0u);
    EXPECT_GE(events[2].start, events[1].end);
    EXPECT_EQ(events[3].kind, Kind::mark);
    EXPECT_EQ(events[3].text, "here");
    // markClockRecord returns the clock time it stamped on the mark.
    EXPECT_EQ(events[3].start, marked);
    EXPECT_GE(marked, events[2].end);
    // The 32-bit reading is noted as the 64-bit one it truncates.
    EXPECT_EQ(events[4].kind, Kind::reading);
    // The cast keeps only the low 32 bits of the 64-bit reading, which must equal what
    // GetTickCount returned.
    EXPECT_EQ(static_cast<DWORD>(events[4].start), last);
    EXPECT_GE(events[4].start, marked);
}

TEST_F(ClockRecordTest, EachThreadHasItsOwnRecord) {
    win32test::recordClock(true);
    GetTickCount64();
    std::thread::id otherId;
    std::thread other([&] {
        otherId = std::this_thread::get_id();
        win32test::markClockRecord("other");
        Sleep(1);
    });
    // Joining first means the other thread's events are complete before the records are read.
    other.join();
    const auto records = win32test::clockRecords();
    // The main thread's record is expected first; it noted its reading before the other thread was
    // started.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].thread, std::this_thread::get_id());
    ASSERT_EQ(records[0].events.size(), 1u);
    EXPECT_EQ(records[0].events[0].kind, Kind::reading);
    EXPECT_EQ(records[1].thread, otherId);
    ASSERT_EQ(records[1].events.size(), 2u);
    EXPECT_EQ(records[1].events[0].text, "other");
    EXPECT_EQ(records[1].events[1].kind, Kind::sleep);
}

// Covers three rules: while recording is off a mark still returns its time and nothing is noted,
// turning recording off keeps the record, and turning it on starts an empty one.
TEST_F(ClockRecordTest, OnlyWhileRecordingAndAfreshEachTime) {
    win32test::recordClock(true);
    win32test::recordClock(false);
    // Off: a mark still dates itself, and nothing is noted.
    const ULONGLONG before = GetTickCount64();
    EXPECT_GE(win32test::markClockRecord("unseen"), before);
    Sleep(1);
    EXPECT_TRUE(win32test::clockRecords().empty());

    win32test::recordClock(true);
    GetTickCount64();
    win32test::recordClock(false);
    GetTickCount64();  // not noted, and the record is kept
    EXPECT_EQ(recordOf(std::this_thread::get_id()).size(), 1u);

    win32test::recordClock(true);  // begins empty
    EXPECT_TRUE(win32test::clockRecords().empty());
    win32test::markClockRecord("fresh");
    const auto events = recordOf(std::this_thread::get_id());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].text, "fresh");
}

}  // namespace
