#include "kit_time_log.h"

#include <fcntl.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "kit_clock.h"
#include "kit_fd_write.h"
#include "pelorin_build_settings.h"

namespace {

// The file named by OFKIT_TEST_TIME_LOG, opened at the first line; -1 without one. Compiled out
// of the build to install, so that not even the variable's name is there.
class TimeLog {
public:
    TimeLog() {
#if PELORIN_TEST_HOOKS
        const char* path = std::getenv("OFKIT_TEST_TIME_LOG");
        if (path != nullptr && *path != '\0') {
            fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        }
#endif
    }
    bool on() const {
        return fd >= 0;
    }
    // One write per line under the lock: lines of two threads never mix.
    void put(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        kit::writeAll(fd, line + "\n");
    }

private:
    std::mutex mutex;
    int fd = -1;
};

// Never destroyed: a thread may still read the clock while the process exits.
TimeLog& timeLog() {
    static TimeLog* log = new TimeLog;
    return *log;
}

std::string kitMillis() {
    int64_t nanos = kitclock::nowNanos();
    return std::to_string(nanos > 0 ? nanos / 1000000 : 0);
}

}  // namespace

namespace kittimelog {

void frame(uint64_t framesDone) {
    if (timeLog().on()) {
        timeLog().put("frame " + std::to_string(framesDone));
    }
}

void reading(uint64_t ms) {
    if (timeLog().on()) {
        timeLog().put("clock " + std::to_string(ms));
    }
}

void request(const std::string& method, const std::string& url) {
    if (timeLog().on()) {
        timeLog().put("request " + kitMillis() + " " + method + " " + url);
    }
}

void answer(int status, const std::string& error) {
    if (timeLog().on()) {
        timeLog().put("answer " + kitMillis() + " " + std::to_string(status) +
                      (error.empty() ? "" : " " + error));
    }
}

}  // namespace kittimelog
