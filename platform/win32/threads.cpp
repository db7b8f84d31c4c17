// Threads, thread and process ids, the per-thread last error and critical sections.

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "win32_handles.h"
#include "win_base.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;
thread_local DWORD currentThreadId = 0;
std::atomic<DWORD> nextThreadId{4};

DWORD newThreadId() {
    return nextThreadId.fetch_add(4);
}

// The thread's object is held by its handle and by the running thread itself. Whoever drops
// the last reference ends the std::thread: the thread itself detaches it (its handle was
// closed while it ran), anyone else joins it, which returns at once because the thread has
// signalled its end.
class ThreadObject : public win32::KernelObject {
public:
    explicit ThreadObject(DWORD id) : id_(id) {}
    ~ThreadObject() override {
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
    }
    bool waitable() const override { return true; }

    void start(std::shared_ptr<ThreadObject> self, LPTHREAD_START_ROUTINE routine,
               LPVOID parameter) {
        thread_ = std::thread([self = std::move(self), routine, parameter] {
            currentThreadId = self->id_;
            DWORD code = routine(parameter);
            self->exitCode_.store(code);
            self->setSignalled(true);
        });
    }
    DWORD exitCode() const { return exitCode_.load(); }

private:
    DWORD id_;
    std::atomic<DWORD> exitCode_{STILL_ACTIVE};
    std::thread thread_;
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
    auto object = std::make_shared<ThreadObject>(id);
    try {
        object->start(object, start, parameter);
    } catch (const std::system_error&) {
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
