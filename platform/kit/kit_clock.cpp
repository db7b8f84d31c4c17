/*
 * Keeps one process-wide kit clock that starts at the program's start and runs at a scale of real
 * monotonic time. A reading is kitAnchor plus the real time since realAnchor times scale; setScale
 * re-anchors first, and move shifts kitAnchor, so neither makes the readings jump unexpectedly.
 * Every change notifies the condition variable, and threads in sleepUntil recompute how long to
 * wait. In the test build an environment value may set the scale and a starting offset.
 */
#include "kit_clock.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "ofKitTestControls.h"
#include "pelorin_build_settings.h"

namespace {

using RealClock = std::chrono::steady_clock;

// kit = kitAnchor + (real - realAnchor) * scale; re-anchored on every change so the clock
// never jumps when the scale changes.
class KitClock {
public:
    // The kit clock reads 0 at construction, or the environment's offset.
    KitClock() : realAnchor(RealClock::now()) { readEnvironment(); }

    int64_t now() {
        std::lock_guard<std::mutex> lock(mutex);
        return nowLocked(RealClock::now());
    }

    void setScale(double newScale) {
        // Written as a negation so zero, negatives and NaN (for which > is false) are all
        // rejected.
        if (!(newScale > 0)) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        // At scale 1 and 10 s since the anchor, the clock reads 10 s; after re-anchoring and
        // setting 4, one real second later it reads 14 s, not 44 s.
        reanchor();
        scale = newScale;
        changed.notify_all();
    }

    double getScale() {
        std::lock_guard<std::mutex> lock(mutex);
        return scale;
    }

    // A negative value moves the clock back; sleepers wake and recompute.
    void move(int64_t nanos) {
        std::lock_guard<std::mutex> lock(mutex);
        kitAnchor += nanos;
        changed.notify_all();
    }

    // Loops because a wake can come from a scale change, a move, wake() or spuriously; each pass
    // recomputes the time left from a fresh reading.
    void sleepUntil(int64_t target, const std::function<bool()>& stop) {
        std::unique_lock<std::mutex> lock(mutex);
        ++sleepers;
        while (!stop()) {
            auto real = RealClock::now();
            int64_t left = target - nowLocked(real);
            if (left <= 0) {
                break;
            }
            // Kit nanoseconds become real ones by dividing by scale; 1000 left at scale 3 gives
            // 333 + 1 = 334 real ns, the +1 keeping truncation from waking just before the target.
            auto realLeft = std::chrono::nanoseconds(static_cast<int64_t>(left / scale) + 1);
            changed.wait_until(lock, real + realLeft);
        }
        --sleepers;
    }

    int sleeping() {
        std::lock_guard<std::mutex> lock(mutex);
        return sleepers;
    }

    void wake() {
        std::lock_guard<std::mutex> lock(mutex);
        changed.notify_all();
    }

private:
    // Caller holds the mutex.
    int64_t nowLocked(RealClock::time_point real) const {
        auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(real - realAnchor);
        return kitAnchor + static_cast<int64_t>(static_cast<double>(elapsed.count()) * scale);
    }

    void reanchor() {
        auto real = RealClock::now();
        kitAnchor = nowLocked(real);
        realAnchor = real;
    }

    // OFKIT_CLOCK="<scale>[,<offset ms>]", set by tests for the processes they start. Compiled out
    // of the build to install whatever the optimisation, so that not even its name is there.
    void readEnvironment() {
#if PELORIN_TEST_HOOKS
        // "2,5000" gives scale 2 and a clock starting at 5 s; trailing characters or a
        // non-positive scale reject the whole value and keep the defaults.
        const char* value = std::getenv("OFKIT_CLOCK");
        if (value == nullptr || *value == '\0') {
            return;
        }
        char* end = nullptr;
        double parsedScale = std::strtod(value, &end);
        long long offsetMs = 0;
        bool ok = end != value && parsedScale > 0;
        if (ok && *end == ',') {
            const char* offset = end + 1;
            offsetMs = std::strtoll(offset, &end, 10);
            ok = end != offset;
        }
        if (!ok || *end != '\0') {
            std::fprintf(stderr, "OFKIT_CLOCK ignored: expected <scale>[,<offset ms>]\n");
            return;
        }
        scale = parsedScale;
        // Milliseconds to nanoseconds.
        kitAnchor = offsetMs * 1000000;
#endif
    }

    std::mutex mutex;
    std::condition_variable changed;
    RealClock::time_point realAnchor;
    int64_t kitAnchor = 0;
    double scale = 1.0;
    int sleepers = 0;  // seen only while they wait, the lock being theirs otherwise
};

// Built on first call; the language makes that initialisation thread-safe.
KitClock& kitClock() {
    static KitClock clock;
    return clock;
}

// The kit starts with the program, not at the first reading.
const bool startedWithProgram = (kitClock(), true);

}  // namespace

namespace kitclock {

int64_t nowNanos() {
    return kitClock().now();
}

void sleepUntil(int64_t targetNanos, const std::function<bool()>& stop) {
    kitClock().sleepUntil(targetNanos, stop);
}

void wake() {
    kitClock().wake();
}

}  // namespace kitclock

namespace ofkittest {

void moveElapsedTime(int64_t ms) {
    kitClock().move(ms * 1000000);
}

void setTimeScale(double scale) {
    kitClock().setScale(scale);
}

double getTimeScale() {
    return kitClock().getScale();
}

int threadsWaitingForTheClock() {
    return kitClock().sleeping();
}

}  // namespace ofkittest
