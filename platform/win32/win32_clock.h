#pragma once
// The stand-in clock in real time, for waits that a C++ clock measures. The clock may run faster
// or slower than real time (test controls), so a time given on GetTickCount lasts
// milliseconds / scale of real time.

#include <chrono>

#include "win_types.h"

namespace win32 {

// The real time that `milliseconds` of the stand-in clock last at its current scale.
std::chrono::nanoseconds realDuration(DWORD milliseconds);

// When a sleep or wait time-out of `milliseconds` that begins now ends: on the first tick of the
// system timer (every 15.625 ms of the stand-in clock) at or after that time.
std::chrono::steady_clock::time_point timerDeadline(DWORD milliseconds);

}  // namespace win32
