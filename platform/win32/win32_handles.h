#pragma once
// Kernel objects behind HANDLE values, shared by every part of the Windows stand-in that hands
// out handles (threads, snapshots, devices, files ...).
//
// A part derives its object from win32::KernelObject, gives it to makeHandle and later finds it
// again with handleObject (or handleObjectAs<T>). CloseHandle removes the handle from the table;
// the object lives on while someone still holds a shared_ptr to it (a running thread holds its
// own object, a waiting thread the object it waits for). Waitable objects override waitable()
// and change their state with setSignalled; WaitForSingleObject waits for that state, with the
// time-out on the stand-in clock and its timer.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "win32_clock.h"
#include "win_types.h"

namespace win32 {

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // Whether WaitForSingleObject may wait for this kind of object.
    virtual bool waitable() const { return false; }

    void setSignalled(bool signalled);
    bool isSignalled() const;

    // Waits for the signalled state until `deadline` (none: without a limit). True when the
    // object was signalled.
    bool waitSignalled(std::optional<std::chrono::steady_clock::time_point> deadline);

    // The wait of WaitForSingleObject: WAIT_OBJECT_0 once signalled, WAIT_TIMEOUT when the
    // deadline passed first. A mutex overrides it (ownership, WAIT_ABANDONED).
    virtual DWORD wait(std::optional<std::chrono::steady_clock::time_point> deadline);

protected:
    // Called under the object's lock when a wait is satisfied; an auto-reset object clears its
    // state here.
    virtual void onWaitSatisfied() {}
    // Called after a satisfied wait, outside the object's lock.
    virtual void afterWaitSatisfied() {}

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

// Enters the object into the handle table and returns its new handle (never null, never
// INVALID_HANDLE_VALUE).
HANDLE makeHandle(std::shared_ptr<KernelObject> object);

// The object of an open handle, or null.
std::shared_ptr<KernelObject> handleObject(HANDLE handle);

template <class T>
std::shared_ptr<T> handleObjectAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(handleObject(handle));
}

// Removes the handle from the table; false when it was not open.
bool releaseHandle(HANDLE handle);

}  // namespace win32
