#pragma once
// The kit clock behind ofGetElapsedTimeMillis and frame pacing: real monotonic time since the
// kit started, which tests may move and speed up (ofKitTestControls.h).

#include <cstdint>
#include <functional>

namespace kitclock {

// Nanoseconds on the kit clock.
int64_t nowNanos();

// Sleeps until the kit clock reaches targetNanos, or until stop() returns true. stop is checked
// under the clock's lock whenever wake() is called, and whenever the clock is changed.
void sleepUntil(int64_t targetNanos, const std::function<bool()>& stop);
void wake();

}  // namespace kitclock
