#pragma once
// A critical section shared by one caller and one worker thread, which may outlive the caller.

#include <windows.h>

class CSLock {
public:
    CSLock() { InitializeCriticalSection(&section); }
    ~CSLock() { DeleteCriticalSection(&section); }
    CSLock(const CSLock&) = delete;
    CSLock& operator=(const CSLock&) = delete;

    void lock() { EnterCriticalSection(&section); }
    void unlock() { LeaveCriticalSection(&section); }

private:
    CRITICAL_SECTION section;
};

// Run by a worker that outlived its caller: waits until the caller has let go of the shared
// state, then frees the flag.
inline void waitForAbandoned(CSLock* lock, bool* abandoned) {
    for (;;) {
        lock->lock();
        bool isSet = *abandoned;
        if (isSet) {
            delete abandoned;
        }
        lock->unlock();
        if (isSet) {
            return;
        }
        Sleep(10);
    }
}
