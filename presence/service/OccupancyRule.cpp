#include "OccupancyRule.h"

namespace {

// now > since + minutes * 60000, in signed 64-bit arithmetic: no minute value a settings file
// can hold overflows it, and a negative one (kept by an unconfigured service) cannot wrap.
bool periodOver(uint64_t now, uint64_t since, int32_t minutes) {
    return static_cast<int64_t>(now) >
           static_cast<int64_t>(since) + static_cast<int64_t>(minutes) * 60000;
}

}  // namespace

bool OccupancyRule::reportDue(int peopleCount, uint64_t now, int32_t autoBookMinutes,
                              int32_t autoReleaseMinutes) {
    if (peopleCount >= 1) {
        if (occupiedSinceMs == 0) {
            occupiedSinceMs = now;
            emptySinceMs = 0;
            return false;
        }
        if (periodOver(now, occupiedSinceMs, autoBookMinutes)) {
            emptyReported = false;
            occupiedSinceMs = now;
            return true;
        }
        return false;
    }
    if (emptySinceMs == 0) {
        emptySinceMs = now;
        occupiedSinceMs = 0;
        return false;
    }
    if (periodOver(now, emptySinceMs, autoReleaseMinutes) && !emptyReported) {
        emptyReported = true;
        return true;
    }
    return false;
}

void OccupancyRule::reportFailed() {
    if (emptySinceMs != 0) {
        emptyReported = false;
    }
}
