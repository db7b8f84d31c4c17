#pragma once
// Waits measured on the system tick (GetTickCount), the clock every time limit of the device
// stack is stated in.

#include <windows.h>

#include <chrono>
#include <future>

#ifdef _WIN32
// Windows' tick is real time.
inline std::chrono::steady_clock::time_point tickDeadline(DWORD milliseconds) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}
#else
// The stand-in's tick may run faster than real time in tests; its clock says when it ends.
#include "win32_clock.h"
inline std::chrono::steady_clock::time_point tickDeadline(DWORD milliseconds) {
    return win32::timerDeadline(milliseconds);
}
#endif

// Waits until the future is ready or `milliseconds` ticks have passed; true when it is ready.
// One wait for the whole time: the platform says when the tick reaches its end (the tick may
// run faster than real time in tests).
template <typename T>
bool waitForTicks(std::future<T>& future, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds) {
            return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }
        if (future.wait_until(tickDeadline(milliseconds - elapsed)) == std::future_status::ready) {
            return true;
        }
    }
}
