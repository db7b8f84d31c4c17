// The stand-in clock: CLOCK_MONOTONIC milliseconds at first use, then running `scale` times
// real time, moved by an offset. Settings come from WIN32_STANDIN_CLOCK at first use (test build
// only) and from the test controls. Sleeps and wait time-outs end on a tick of Windows' default
// system timer, every 15.625 ms of the clock, as they do on Windows unless a program raises the
// resolution.

#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "clock_record.h"
#include "pelorin_build_settings.h"
#include "win32_clock.h"
#include "win32_test_controls.h"
#include "win_base.h"

namespace {

constexpr int64_t kTimerTickNs = 15625000;

int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Clock {
    std::mutex mutex;
    double scale = 1.0;
    int64_t baseReal = 0;   // real nanoseconds at the last rebase
    int64_t baseTicks = 0;  // clock nanoseconds at the last rebase

    int64_t ticksAt(int64_t real) const {
        return baseTicks + static_cast<int64_t>(static_cast<double>(real - baseReal) * scale);
    }
    // The real time at which the clock shows `ticks`, at most about 30 years ahead, so that a
    // very slow clock cannot overflow a deadline.
    int64_t realAt(int64_t ticks) const {
        constexpr double kLongest = 1e18;
        double ahead = static_cast<double>(ticks - baseTicks) / scale;
        return baseReal + static_cast<int64_t>(ahead < kLongest ? ahead : kLongest);
    }
    void rebase() {
        int64_t real = monotonicNanoseconds();
        baseTicks = ticksAt(real);
        baseReal = real;
    }
};

// "<scale>[,<offset ms>]"; a malformed value is reported and ignored. Only the test build reads
// it: whoever sets an installed service's environment must not be able to move its clocks.
void applyEnvironment([[maybe_unused]] Clock& clock) {
#if PELORIN_TEST_HOOKS
    const char* setting = std::getenv("WIN32_STANDIN_CLOCK");
    if (setting == nullptr || *setting == '\0') {
        return;
    }
    char* end = nullptr;
    errno = 0;
    double scale = std::strtod(setting, &end);
    long long offset = 0;
    bool good = end != setting && errno == 0 && std::isfinite(scale) && scale > 0;
    if (good && *end == ',') {
        const char* offsetText = end + 1;
        offset = std::strtoll(offsetText, &end, 10);
        good = end != offsetText && errno == 0;
    }
    if (!good || *end != '\0') {
        std::fprintf(stderr, "WIN32_STANDIN_CLOCK: ignoring malformed value \"%s\"\n", setting);
        return;
    }
    clock.scale = scale;
    clock.baseTicks += static_cast<int64_t>(offset) * 1000000;
#endif
}

// Never destroyed: other threads may read the clock while the process exits.
Clock& theClock() {
    static Clock* clock = [] {
        Clock* c = new Clock;
        c->baseReal = monotonicNanoseconds();
        c->baseTicks = c->baseReal;
        applyEnvironment(*c);
        return c;
    }();
    return *clock;
}

// The clock starts when the program does, not at its first reading.
const bool clockStarted = (theClock(), true);

int64_t clockNanoseconds() {
    Clock& clock = theClock();
    std::lock_guard<std::mutex> lock(clock.mutex);
    return clock.ticksAt(monotonicNanoseconds());
}

}  // namespace

ULONGLONG win32::unrecordedTickCount() {
    int64_t ticks = clockNanoseconds();
    return ticks <= 0 ? 0 : static_cast<ULONGLONG>(ticks / 1000000);
}

ULONGLONG GetTickCount64() {
    const ULONGLONG tick = win32::unrecordedTickCount();
    if (win32::recordingClock()) {
        win32::recordReading(tick);
    }
    return tick;
}

DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    const bool recording = win32::recordingClock();
    const ULONGLONG start = recording ? win32::unrecordedTickCount() : 0;
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_until(win32::timerDeadline(milliseconds));
    }
    if (recording) {
        win32::recordSleep(milliseconds, start, win32::unrecordedTickCount());
    }
}

namespace win32 {

std::chrono::nanoseconds realDuration(DWORD milliseconds) {
    // At most about 30 years, so that a very slow clock cannot overflow a deadline.
    constexpr double kLongest = 1e18;
    double nanoseconds = static_cast<double>(milliseconds) * 1e6 / win32test::clockScale();
    return std::chrono::nanoseconds(
        static_cast<int64_t>(nanoseconds < kLongest ? nanoseconds : kLongest));
}

std::chrono::steady_clock::time_point timerDeadline(DWORD milliseconds) {
    Clock& clock = theClock();
    std::lock_guard<std::mutex> lock(clock.mutex);
    int64_t end = clock.ticksAt(monotonicNanoseconds()) + int64_t{milliseconds} * 1000000;
    int64_t past = end % kTimerTickNs;  // negative when a test moved the clock below zero
    if (past < 0) {
        past += kTimerTickNs;
    }
    int64_t tick = past == 0 ? end : end - past + kTimerTickNs;
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock.realAt(tick)));
}

}  // namespace win32

namespace win32test {

void setClockScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0) {
        throw std::invalid_argument("clock scale must be a positive number");
    }
    Clock& clock = theClock();
    std::lock_guard<std::mutex> lock(clock.mutex);
    clock.rebase();
    clock.scale = scale;
}

double clockScale() {
    Clock& clock = theClock();
    std::lock_guard<std::mutex> lock(clock.mutex);
    return clock.scale;
}

void moveClock(int64_t milliseconds) {
    Clock& clock = theClock();
    std::lock_guard<std::mutex> lock(clock.mutex);
    clock.baseTicks += milliseconds * 1000000;
}

}  // namespace win32test
