#pragma once
// When a tick is due, and the booking and release thresholds applied to one tick's count.

#include <cstdint>

// More than tickIntervalMs since the last tick; exactly the interval is not yet due.
inline bool tickIsDue(uint64_t now, uint64_t lastTickMs, int32_t tickIntervalMs) {
    return now - lastTickMs > static_cast<uint64_t>(static_cast<int64_t>(tickIntervalMs));
}

// The runs of occupied and empty ticks. A time of 0 means no run of that kind is timed; a real
// reading is never 0 there, since the first tick comes more than ten seconds after the start.
struct OccupancyRule {
    // Applies one tick's count at `now`; true when a presence report is due. The fields change
    // before the report is sent.
    bool reportDue(int peopleCount, uint64_t now, int32_t autoBookMinutes,
                   int32_t autoReleaseMinutes);
    // The report that was due failed. An empty report is due again at the next tick of its run,
    // so the room is not left booked; an occupied one waits for its next period.
    void reportFailed();

    uint64_t occupiedSinceMs = 0;
    uint64_t emptySinceMs = 0;
    bool emptyReported = false;
};
