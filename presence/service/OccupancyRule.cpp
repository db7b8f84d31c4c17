#include "OccupancyRule.h"

#include <algorithm>
#include <cstdint>

namespace {

// A wait may end half a tick early, so that a try again does not slip to the tick after on the
// loop's jitter; the longest one is whole, so tries never come more often than once in 15 minutes.
constexpr int64_t kTickMs = 10000;
constexpr int64_t kLongestWaitMs = 15 * 60000;

int64_t retryWaitMs(uint32_t failedInARow) {
    // 2^7 ticks already pass the longest wait; the shift stays small.
    uint32_t doublings = std::min<uint32_t>(failedInARow > 0 ? failedInARow - 1 : 0, 7);
    return std::min((kTickMs << doublings) - kTickMs / 2, kLongestWaitMs);
}

// now > since + minutes * 60000, in signed 64-bit arithmetic: no minute value a settings file
// can hold overflows it, and a negative one (kept by an unconfigured service) cannot wrap.
bool periodOver(uint64_t now, uint64_t since, int32_t minutes) {
    return static_cast<int64_t>(now) >
           static_cast<int64_t>(since) + static_cast<int64_t>(minutes) * 60000;
}

}  // namespace

bool RetryWaits::waiting(uint64_t now) const {
    return failedInARow > 0 &&
           static_cast<int64_t>(now) - static_cast<int64_t>(failedAtMs) < retryWaitMs(failedInARow);
}

void RetryWaits::failed(uint64_t at) {
    failedAtMs = at;
    if (failedInARow < UINT32_MAX) {
        ++failedInARow;
    }
}

void RetryWaits::reset() {
    failedInARow = 0;
}

bool OccupancyRule::apply(int peopleCount, uint64_t now, int32_t autoBookMinutes,
                          int32_t autoReleaseMinutes, const std::function<bool(int)>& post) {
    if (!reportDue(peopleCount, now, autoBookMinutes, autoReleaseMinutes)) {
        return false;
    }
    if (post(peopleCount)) {
        reportSent();
    } else {
        reportFailed();
    }
    return true;
}

bool OccupancyRule::reportDue(int peopleCount, uint64_t now, int32_t autoBookMinutes,
                              int32_t autoReleaseMinutes) {
    Report kind = peopleCount >= 1 ? Report::occupied : Report::empty;
    bool waiting = refused == kind && refusals.waiting(now);
    if (kind == Report::occupied) {
        if (occupiedSinceMs == 0) {
            occupiedSinceMs = now;
            emptySinceMs = 0;
            occupiedRetry = false;
            return false;
        }
        if (!(occupiedRetry || periodOver(now, occupiedSinceMs, autoBookMinutes)) || waiting) {
            return false;
        }
        emptyReported = false;
        occupiedSinceMs = now;
    } else {
        if (emptySinceMs == 0) {
            emptySinceMs = now;
            occupiedSinceMs = 0;
            return false;
        }
        if (!periodOver(now, emptySinceMs, autoReleaseMinutes) || emptyReported || waiting) {
            return false;
        }
        emptyReported = true;
    }
    attempted = kind;
    attemptedAtMs = now;
    return true;
}

void OccupancyRule::reportSent() {
    refused = Report::none;
    refusals.reset();
    occupiedRetry = false;
}

void OccupancyRule::reportFailed() {
    if (attempted == Report::occupied) {
        occupiedRetry = true;
    } else if (attempted == Report::empty) {
        emptyReported = false;
    }
    if (refused != attempted) {
        refused = attempted;
        refusals.reset();
    }
    refusals.failed(attemptedAtMs);
}
