#pragma once
// The record of the clock as each thread sees it (test controls, win32_test_controls.h): the
// clock's readings and sleeps note themselves here while a test records.

#include "win_types.h"

namespace win32 {

// Whether a test records now; cheap, so the clock asks it on every call.
bool recordingClock();
void recordReading(ULONGLONG tick);
void recordSleep(DWORD requested, ULONGLONG start, ULONGLONG end);
// GetTickCount64 without a note in the record.
ULONGLONG unrecordedTickCount();

}  // namespace win32
