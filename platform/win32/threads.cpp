// Threads, thread and process ids, the per-thread last error and critical sections.

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "win32_handles.h"
#include "win_base.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;
thread_local DWORD currentThreadId = 0;
std::atomic<DWORD> nextThreadId{4};

DWORD newThreadId() {
    return nextThreadId.fetch_add(4);
}

// Threads that dropped the last reference to their own object (their handle was closed while
// they ran). Each has returned from its routine; only its end-of-thread clean-up is left. A
// later thread start joins those that have ended, the process's exit joins the rest, so that
// none still runs its clean-up while the process destroys its statics.
struct EndedThreads {
    std::mutex mutex;
    std::vector<pthread_t> threads;
    bool joinAtExit = false;
};

EndedThreads& endedThreads() {
    static EndedThreads* instance = new EndedThreads;  // threads may still end during the exit
    return *instance;
}

void joinEndedThreads() {
    std::vector<pthread_t> ended;
    {
        std::lock_guard<std::mutex> lock(endedThreads().mutex);
        ended.swap(endedThreads().threads);
    }
    for (pthread_t thread : ended) {
        if (pthread_equal(thread, pthread_self())) {
            pthread_detach(thread);
        } else {
            pthread_join(thread, nullptr);
        }
    }
}

void keepEndedThread(pthread_t thread) {
    EndedThreads& e = endedThreads();
    std::lock_guard<std::mutex> lock(e.mutex);
    e.threads.push_back(thread);
    if (!e.joinAtExit) {
        e.joinAtExit = true;
        std::atexit(joinEndedThreads);
    }
}

void joinThreadsThatHaveEnded() {
    EndedThreads& e = endedThreads();
    std::lock_guard<std::mutex> lock(e.mutex);
    auto stillEnding = [](pthread_t thread) { return pthread_tryjoin_np(thread, nullptr) != 0; };
    e.threads.erase(std::stable_partition(e.threads.begin(), e.threads.end(), stillEnding),
                    e.threads.end());
}

// The thread's object is held by its handles, by those who wait for it and by the running
// thread itself until the end of its routine. As on Windows, the handle is signalled only when
// the thread has ended, clean-up included: the first wait that sees the routine's end joins the
// thread. Whoever drops the last reference without a wait joins it too (the thread has left
// its routine), or, when that is the thread itself, leaves it to be joined later.
class ThreadObject : public win32::KernelObject {
public:
    explicit ThreadObject(DWORD id) : id_(id) {}
    ~ThreadObject() override {
        if (!joinable_) {
            return;
        }
        if (pthread_equal(thread_, pthread_self())) {
            keepEndedThread(thread_);
        } else {
            pthread_join(thread_, nullptr);
        }
    }
    bool waitable() const override { return true; }

    // False when no thread could be started.
    bool start(std::shared_ptr<ThreadObject> self, LPTHREAD_START_ROUTINE routine,
               LPVOID parameter) {
        auto* record = new Start{std::move(self), routine, parameter};
        if (pthread_create(&thread_, nullptr, run, record) != 0) {
            delete record;
            return false;
        }
        joinable_ = true;
        return true;
    }
    DWORD exitCode() const { return exitCode_.load(); }

protected:
    void afterWaitSatisfied() override {
        std::lock_guard<std::mutex> lock(joinLock_);
        if (joinable_ && !pthread_equal(thread_, pthread_self())) {
            pthread_join(thread_, nullptr);
            joinable_ = false;
        }
    }

private:
    struct Start {
        std::shared_ptr<ThreadObject> self;
        LPTHREAD_START_ROUTINE routine;
        LPVOID parameter;
    };

    static void* run(void* parameter) {
        std::unique_ptr<Start> start(static_cast<Start*>(parameter));
        currentThreadId = start->self->id_;
        DWORD code = start->routine(start->parameter);
        start->self->exitCode_.store(code);
        start->self->setSignalled(true);
        return nullptr;
    }

    DWORD id_;
    std::atomic<DWORD> exitCode_{STILL_ACTIVE};
    std::mutex joinLock_;
    pthread_t thread_{};
    bool joinable_ = false;
};

}  // namespace

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD error) {
    lastError = error;
}

DWORD GetCurrentThreadId() {
    if (currentThreadId == 0) {
        currentThreadId = newThreadId();
    }
    return currentThreadId;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

// Attributes, stack size and creation flags are not used by the system and are ignored.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, LPDWORD threadId) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD id = newThreadId();
    joinThreadsThatHaveEnded();
    auto object = std::make_shared<ThreadObject>(id);
    if (!object->start(object, start, parameter)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId != nullptr) {
        *threadId = id;
    }
    return win32::makeHandle(std::move(object));
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = win32::handleObjectAs<ThreadObject>(thread);
    if (!object || exitCode == nullptr) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = object->exitCode();
    return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->lock = new std::recursive_mutex;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    static_cast<std::recursive_mutex*>(section->lock)->lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return static_cast<std::recursive_mutex*>(section->lock)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    static_cast<std::recursive_mutex*>(section->lock)->unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete static_cast<std::recursive_mutex*>(section->lock);
    section->lock = nullptr;
}
