#pragma once
// What the library reports, with the stand-in tick of each count: to an application's callback
// (`ReportRecorder`) or to the back end's receiver, which also gets trace texts
// (`BackEndRecorder`). Safe to call from the library's threads.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "PeopleCountCallBack.h"
#include "PeopleCountCallBackInterface.h"
#include "win32_test_controls.h"
#include "windows.h"

namespace simtest {

template <class Receiver>
class Recorder : public Receiver {
public:
    struct Report {
        int count;
        bool busy;
        ULONGLONG tick;
    };
    void onChange(int numberOfPeople, bool cameraBusy) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Marked in the record of the reporting thread's clock, when a test records it.
        reports_.push_back({numberOfPeople, cameraBusy, win32test::markClockRecord("report")});
        events_.push_back("count " + std::to_string(numberOfPeople));
        changed_.notify_all();
    }
    void onError(std::string message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(message);
        changed_.notify_all();
    }
    // Waits (real time) until `done(reports, errors)` holds for the recorded calls.
    template <class Predicate>
    bool waitFor(Predicate done, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done(reports_, errors_); });
    }
    std::vector<Report> reportsNow() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }
    // The counts alone, and the counts with the busy flag, in order.
    std::vector<int> countsNow() {
        std::vector<int> counts;
        for (const Report& r : reportsNow())
            counts.push_back(r.count);
        return counts;
    }
    std::vector<std::pair<int, bool>> changesNow() {
        std::vector<std::pair<int, bool>> changes;
        for (const Report& r : reportsNow())
            changes.emplace_back(r.count, r.busy);
        return changes;
    }
    std::vector<std::string> errorsNow() {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }
    size_t reportCount() { return reportsNow().size(); }
    size_t errorCount() { return errorsNow().size(); }
    size_t callCount() { return reportCount() + errorCount(); }

protected:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
    std::vector<std::string> errors_;
    // "count N", and with the back end also "no faces", in order.
    std::vector<std::string> events_;
};

using ReportRecorder = Recorder<PeopleCountCallBackInterface>;

class BackEndRecorder : public Recorder<PeopleCountCallBack> {
public:
    // A reading without faces is an event of its own; every other text is kept as it came.
    void onInfo(std::string text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (text == "PeopleCount Info: No face data ...") {
            events_.push_back("no faces");
        } else {
            infos_.push_back(text);
        }
    }
    // Counts and readings without faces, in order.
    std::vector<std::string> eventsNow() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::string> infosNow() {
        std::lock_guard<std::mutex> lock(mutex_);
        return infos_;
    }

private:
    std::vector<std::string> infos_;
};

}  // namespace simtest
