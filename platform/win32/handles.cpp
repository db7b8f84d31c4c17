// The handle table, CloseHandle and WaitForSingleObject.

#include <unordered_map>
#include <utility>

#include "win32_handles.h"
#include "win32_test_controls.h"
#include "win_base.h"

namespace win32 {

// The flag is stored under the mutex, and waiters are woken outside the lock only when it becomes
// true. Clearing the flag wakes no one, because waiters only ever wait for true.
void KernelObject::setSignalled(bool signalled) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = signalled;
    }
    if (signalled) {
        changed_.notify_all();
    }
}

bool KernelObject::isSignalled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

// Blocks until the object is signalled or the deadline passes; an empty deadline waits without
// limit. onWaitSatisfied runs while the lock is still held, so no setSignalled call can come
// between the check and it. afterWaitSatisfied runs after the lock is released.
bool KernelObject::waitSignalled(std::optional<std::chrono::steady_clock::time_point> deadline) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto ready = [this] { return signalled_; };
        if (!deadline) {
            changed_.wait(lock, ready);
        } else if (!changed_.wait_until(lock, *deadline, ready)) {
            return false;
        }
        onWaitSatisfied();
    }
    afterWaitSatisfied();
    return true;
}

DWORD KernelObject::wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    return waitSignalled(deadline) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

namespace {

// Maps each open handle value to a shared owner of its object. next is the next candidate value,
// and made counts every handle ever created; made never goes down on close.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = 0x100;
    size_t made = 0;
};

// Never destroyed: threads may still close handles while the process exits.
HandleTable& table() {
    static HandleTable* instance = new HandleTable;
    return *instance;
}

}  // namespace

HANDLE makeHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Multiples of 4 like Windows' handles; skips values that are still open after a wrap.
    uintptr_t value;
    // Takes next and advances it by 4, so the first handles are 0x100, 0x104 and 0x108. Near the
    // top of the range it restarts at 0x100, and the loop keeps going while the candidate is still
    // in the table.
    do {
        value = t.next;
        t.next += 4;
        if (t.next == 0 || t.next > UINTPTR_MAX - 8) {
            t.next = 0x100;
        }
    } while (t.objects.count(value) != 0);
    t.objects.emplace(value, std::move(object));
    ++t.made;
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> handleObject(HANDLE handle) {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool releaseHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    HandleTable& t = table();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.objects.end()) {
            return false;
        }
        // Moving the owner out before erase stops its destructor from running under the table's
        // non-recursive mutex. A destructor that touched the table would otherwise deadlock.
        object = std::move(it->second);
        t.objects.erase(it);
    }
    // The object may be destroyed here, outside the table's lock.
    return true;
}

}  // namespace win32

BOOL CloseHandle(HANDLE handle) {
    if (!win32::releaseHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// A missing handle, or one whose object is not waitable, gives WAIT_FAILED with
// ERROR_INVALID_HANDLE. INFINITE leaves the deadline empty so the wait never times out. Other
// nonzero values go through timerDeadline.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    std::shared_ptr<win32::KernelObject> object = win32::handleObject(handle);
    if (!object || !object->waitable()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (milliseconds == 0) {
        deadline = std::chrono::steady_clock::now();  // a test of the state, no timer tick
    } else if (milliseconds != INFINITE) {
        deadline = win32::timerDeadline(milliseconds);
    }
    return object->wait(deadline);
}

namespace win32test {

// Counts handles open right now, while handlesMade counts every handle ever made.
size_t openHandleCount() {
    win32::HandleTable& t = win32::table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.objects.size();
}

size_t handlesMade() {
    win32::HandleTable& t = win32::table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.made;
}

}  // namespace win32test
