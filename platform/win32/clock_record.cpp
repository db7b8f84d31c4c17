// Per thread, in the order the thread made them: readings, sleeps and the test's marks.

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "clock_record.h"
#include "pelorin_build_settings.h"
#include "win32_test_controls.h"
#include "win_base.h"

namespace {

struct Record {
    std::atomic<bool> on{false};
    std::mutex mutex;
    std::vector<win32test::ThreadClockRecord> threads;

    void add(win32test::ClockEvent event) {
        const std::thread::id self = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(mutex);
        if (!on) {
            return;
        }
        for (win32test::ThreadClockRecord& t : threads) {
            if (t.thread == self) {
                t.events.push_back(std::move(event));
                return;
            }
        }
        threads.push_back({self, {std::move(event)}});
    }
};

// Never destroyed: other threads may read the clock while the process exits.
Record& theRecord() {
    static Record* record = new Record;
    return *record;
}

}  // namespace

namespace win32 {

// The build to install never records: no test there switches it on.
bool recordingClock() {
    return PELORIN_TEST_HOOKS && theRecord().on.load(std::memory_order_relaxed);
}

void recordReading(ULONGLONG tick) {
    theRecord().add({win32test::ClockEvent::Kind::reading, tick, tick, 0, {}});
}

void recordSleep(DWORD requested, ULONGLONG start, ULONGLONG end) {
    theRecord().add({win32test::ClockEvent::Kind::sleep, start, end, requested, {}});
}

}  // namespace win32

namespace win32test {

void recordClock(bool on) {
    Record& record = theRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    if (on) {
        record.threads.clear();
    }
    record.on = on;
}

std::vector<ThreadClockRecord> clockRecords() {
    Record& record = theRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    return record.threads;
}

uint64_t markClockRecord(const std::string& text) {
    const ULONGLONG tick = win32::unrecordedTickCount();
    if (win32::recordingClock()) {
        theRecord().add({ClockEvent::Kind::mark, tick, tick, 0, text});
    }
    return tick;
}

}  // namespace win32test
