/*
 * Keeps a process-wide count of running worker threads under one lock. Each worker calls starting
 * when it begins and ended when it finishes, and waitUntilAllEnded blocks until the count returns
 * to zero. started only ever grows, counting every start.
 */
#include "WorkerThreads.h"

#include <condition_variable>
#include <mutex>

namespace {

std::mutex& countLock() {
    static std::mutex* lock = new std::mutex;  // outlives workers still ending at exit
    return *lock;
}
std::condition_variable& countChanged() {
    static std::condition_variable* changed = new std::condition_variable;
    return *changed;
}
int count = 0;
int started = 0;

}  // namespace

namespace WorkerThreads {

void starting() {
    std::lock_guard<std::mutex> guard(countLock());
    ++count;
    ++started;
}

void ended() {
    std::lock_guard<std::mutex> guard(countLock());
    --count;
    countChanged().notify_all();
}

int running() {
    std::lock_guard<std::mutex> guard(countLock());
    return count;
}

int startedInAll() {
    std::lock_guard<std::mutex> guard(countLock());
    return started;
}

void waitUntilAllEnded() {
    std::unique_lock<std::mutex> guard(countLock());
    // The predicate is checked under the lock, so a notify is never missed between checks, and a
    // spurious wakeup just waits again.
    countChanged().wait(guard, [] { return count == 0; });
}

}  // namespace WorkerThreads
