#pragma once
// Waits measured on the system tick (GetTickCount), the clock every time limit of the device
// stack is stated in.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <future>

// Waits until the future is ready or `milliseconds` ticks have passed; true when it is ready.
template <typename T>
bool waitForTicks(std::future<T>& future, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds) {
            return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }
        // Short slices keep the wait accurate when the tick runs faster than real time.
        DWORD slice = std::min<DWORD>(milliseconds - elapsed, 2);
        if (future.wait_for(std::chrono::milliseconds(slice)) == std::future_status::ready) {
            return true;
        }
    }
}
