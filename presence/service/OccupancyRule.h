#pragma once
// When a tick is due, and the booking and release thresholds applied to one tick's count.

#include <cstdint>
#include <functional>

// More than tickIntervalMs since the last tick; exactly the interval is not yet due.
inline bool tickIsDue(uint64_t now, uint64_t lastTickMs, int32_t tickIntervalMs) {
    return now - lastTickMs > static_cast<uint64_t>(static_cast<int64_t>(tickIntervalMs));
}

// Failures in a row of one request space its next tries out, so that a portal that refuses it
// for good (a room gone from the account, revoked credentials) is not asked every tick: the first
// try again comes at the next tick, each further one after twice the wait before, and none waits
// more than 15 minutes. A wait is counted from the failed try.
struct RetryWaits {
    // Whether a try at `now` must still wait.
    bool waiting(uint64_t now) const;
    void failed(uint64_t at);
    void reset();

    uint64_t failedAtMs = 0;
    uint32_t failedInARow = 0;
};

// The runs of occupied and empty ticks. A time of 0 means no run of that kind is timed; a real
// reading is never 0 there, since the first tick comes more than ten seconds after the start.
//
// A report the portal refused is due again while its run lasts, the first time at the next
// tick; further refusals of the same kind of report double the wait, up to 15 minutes, so that a
// portal that refuses every report (a room gone from the account, revoked credentials) is not
// asked every tick. A report that arrives, or a report of the other kind, starts again from the
// next tick.
struct OccupancyRule {
    enum class Report { none, occupied, empty };

    // Applies one tick's count at `now` and, when a report is due, sends that same count with
    // `post` (true when the portal took it); true when a report was sent.
    bool apply(int peopleCount, uint64_t now, int32_t autoBookMinutes, int32_t autoReleaseMinutes,
               const std::function<bool(int)>& post);

    // The steps of apply: whether a report is due (the fields change before it is sent), and
    // the outcome of the report that was due.
    bool reportDue(int peopleCount, uint64_t now, int32_t autoBookMinutes,
                   int32_t autoReleaseMinutes);
    void reportSent();
    void reportFailed();

    uint64_t occupiedSinceMs = 0;
    uint64_t emptySinceMs = 0;
    bool emptyReported = false;

    // The retries of refused reports.
    Report attempted = Report::none;  // the report reportDue last found due
    uint64_t attemptedAtMs = 0;
    Report refused = Report::none;  // the kind of report refused last, none after one arrived
    RetryWaits refusals;            // consecutive refusals of that kind
    bool occupiedRetry = false;     // this occupied run's last report was refused
};
