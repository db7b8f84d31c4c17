#pragma once
// Checks on the stand-in's record of the clock as a thread of the library saw it
// (win32test::recordClock): what the thread decided by its own readings, at any load.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win32_test_controls.h"

namespace simtest {

// The record of the thread that made the mark `text` (an empty record when none did).
inline win32test::ThreadClockRecord recordOfThreadThatMarked(const std::string& text) {
    for (const win32test::ThreadClockRecord& t : win32test::clockRecords()) {
        for (const win32test::ClockEvent& e : t.events) {
            if (e.kind == win32test::ClockEvent::Kind::mark && e.text == text)
                return t;
        }
    }
    return {};
}

// A reporting thread that reads the clock once, then per pass reads it, may report ("report"
// marks) and sleeps `passMs`. Each report came at the first of its readings at which
// `periodSeconds` whole seconds of the clock had begun since the reading it last reported at (or
// its first), and at no other reading. Returns how many reports the record holds.
inline size_t expectReportsAtTheFirstReadingPastThePeriod(
    const win32test::ThreadClockRecord& record, int periodSeconds, uint32_t passMs) {
    using Kind = win32test::ClockEvent::Kind;
    const std::vector<win32test::ClockEvent>& events = record.events;
    EXPECT_FALSE(events.empty());
    if (events.empty() || events[0].kind != Kind::reading) {
        ADD_FAILURE() << "the record does not begin with the thread's first reading";
        return 0;
    }
    const uint64_t period = static_cast<uint64_t>(periodSeconds);
    auto secondsBegun = [](uint64_t from, uint64_t to) { return to / 1000 - from / 1000; };
    uint64_t last = events[0].start;  // the reading last reported at
    size_t reports = 0;
    for (size_t i = 1; i < events.size(); ++i) {
        const win32test::ClockEvent& e = events[i];
        const win32test::ClockEvent& before = events[i - 1];
        switch (e.kind) {
            case Kind::sleep:
                // One pass: a reading, perhaps a report, then one sleep.
                EXPECT_NE(before.kind, Kind::sleep) << "event " << i;
                EXPECT_EQ(e.requested, passMs) << "event " << i;
                break;
            case Kind::reading:
                // The first pass reads the clock right after the first reading.
                EXPECT_TRUE(before.kind == Kind::sleep || i == 1) << "event " << i;
                if (i + 1 == events.size() || events[i + 1].kind != Kind::mark) {
                    EXPECT_LT(secondsBegun(last, e.start), period)
                        << "event " << i << " at " << e.start << ": no report";
                }
                break;
            case Kind::mark:
                EXPECT_EQ(e.text, "report") << "event " << i;
                EXPECT_EQ(before.kind, Kind::reading) << "event " << i;
                EXPECT_GE(secondsBegun(last, before.start), period)
                    << "report " << reports << " at " << before.start << ", last " << last;
                last = before.start;
                ++reports;
                break;
        }
    }
    return reports;
}

}  // namespace simtest
