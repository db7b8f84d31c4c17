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
