/*
 * Decouples the producers from the application: onChange and onError overwrite the shared fields
 * under mutex, and run polls them every 100 ms, forwarding the latest count once per period, or
 * the first error and then ending.
 */
#include "PeopleCountHandler.h"

#include "windows.h"

namespace {

constexpr DWORD kPassSleepMs = 100;

}  // namespace

void PeopleCountHandler::onChange(int count, bool busy) {
    std::lock_guard<std::mutex> lock(mutex);
    numberOfPeople = count;
    cameraBusy = busy;
}

void PeopleCountHandler::onError(std::string message) {
    std::lock_guard<std::mutex> lock(mutex);
    error = std::move(message);
}

void PeopleCountHandler::run() {
    // A 64-bit tick: a reading of 0 cannot come from a wrap, and the period survives 49.7 days.
    ULONGLONG last = GetTickCount64();
    // stop starts out true, so it must be cleared before run is entered or the thread returns at
    // once.
    if (stop)
        return;
    for (;;) {
        {
            // The application callback runs with mutex held, so producer calls wait until it
            // returns.
            std::lock_guard<std::mutex> lock(mutex);
            if (!error.empty()) {
                ended = true;
                userCallback->onError(std::string(error));
                return;
            }
            const ULONGLONG now = GetTickCount64();
            if (now == 0) {
                ended = true;
                userCallback->onError("Failed to get clock MONOTONIC");
                return;
            }
            // Whole seconds are compared: last at 1999 ms and now at 2000 ms give elapsed 1. A
            // period of 0 reports on every pass.
            const int64_t elapsed =
                static_cast<int64_t>(now / 1000) - static_cast<int64_t>(last / 1000);
            if (elapsed >= 0 &&
                static_cast<uint64_t>(elapsed) >= static_cast<uint32_t>(callbackFrequencySeconds)) {
                userCallback->onChange(numberOfPeople, cameraBusy);
                last = now;
            }
        }
        Sleep(kPassSleepMs);
        if (stop)
            return;
    }
}
