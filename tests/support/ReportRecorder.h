#pragma once
// What the library reports to an application's callback, with the stand-in tick of each count.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "PeopleCountCallBackInterface.h"
#include "windows.h"

namespace simtest {

// Records the application-side reports with the stand-in tick of each.
class ReportRecorder : public PeopleCountCallBackInterface {
public:
    struct Report {
        int count;
        bool busy;
        ULONGLONG tick;
    };
    void onChange(int numberOfPeople, bool cameraBusy) override {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back({numberOfPeople, cameraBusy, GetTickCount64()});
        changed.notify_all();
    }
    void onError(std::string message) override {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(message);
        changed.notify_all();
    }
    // Waits (real time) until `done(reports, errors)` holds for the recorded calls.
    template <class Predicate>
    bool waitFor(Predicate done, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return done(reports, errors); });
    }
    std::vector<Report> reportsNow() {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }
    std::vector<std::string> errorsNow() {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }
    size_t reportCount() { return reportsNow().size(); }
    size_t errorCount() { return errorsNow().size(); }
    size_t callCount() { return reportCount() + errorCount(); }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Report> reports;
    std::vector<std::string> errors;
};

}  // namespace simtest
