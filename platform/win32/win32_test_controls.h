#pragma once
// Controls for tests; not part of the Windows interface, never called by the system's code.
// A process started by a test reads the same settings from the environment variable
// WIN32_STANDIN_CLOCK="<scale>[,<offset ms>]" (for instance "60,4294900000").

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace win32test {

// The stand-in clock runs `scale` times faster than real time, from the value it has now.
void setClockScale(double scale);
double clockScale();
// Moves GetTickCount and GetTickCount64 by `milliseconds` (also backwards).
void moveClock(int64_t milliseconds);
// Sleep and wait time-outs last milliseconds / scale of real time, fixed when they begin, and
// end on the next tick of the 15.625 ms system timer (in clock time).

// A record of the clock as the code sees it, per thread: each GetTickCount or GetTickCount64
// reading, each Sleep with the time it asked for and the clock when it began and ended, and the
// marks a test adds (on the thread that calls markClockRecord), in the order the thread made them.
struct ClockEvent {
    enum class Kind { reading, sleep, mark };
    Kind kind;
    uint64_t start;      // the reading; when the sleep began; the clock at the mark
    uint64_t end;        // when the sleep ended; else as start
    uint32_t requested;  // the sleep's milliseconds
    std::string text;    // the mark's
};
struct ThreadClockRecord {
    std::thread::id thread;
    std::vector<ClockEvent> events;
};
// On: records from now on, on every thread, from an empty record. Off: stops, keeps the record.
void recordClock(bool on);
// The record, one entry per thread in the order of each thread's first event.
std::vector<ThreadClockRecord> clockRecords();
// Adds a mark on this thread's record (when recording) and returns the clock, like
// GetTickCount64 but without a reading in the record.
uint64_t markClockRecord(const std::string& text);

// Handles open in the process's handle table (threads, snapshots, devices ...).
size_t openHandleCount();
// Handles made since the process began, closed ones included.
size_t handlesMade();

// Threads of this process waiting for a mutex, with a time limit or without; a test of its
// state (a wait of 0 ms) does not count.
size_t threadsWaitingForMutexes();

// Lets this process and the processes it starts from now on share named mutexes: makes a
// temporary folder (removed at exit) and names it in WIN32_STANDIN_OBJECTS. Call before the first
// named mutex and before other threads start. Returns the folder, the same on every call.
std::string shareNamedObjects();
// Shares named mutexes through `folder` from now on, for this process alone; it is used as the
// other programs would use it (made when missing, and refused unless it is the user's own).
void shareNamedObjectsThrough(const std::string& folder);

// Texts passed to OutputDebugString, in order (UTF-8).
std::vector<std::string> debugOutput();
void clearDebugOutput();

// Whether CoInitialize succeeded on this thread and was not undone.
bool comInitializedOnThisThread();

// Lets this process and the processes it starts from now on find and reach each other's
// message-only windows: makes a temporary folder (removed at exit) and names it in the
// environment variable WIN32_STANDIN_WINDOWS, which a process reads when it first needs it.
// Call before any message-only window exists and before other threads start. Returns the folder,
// the same one on every call.
std::string shareMessageOnlyWindows();

}  // namespace win32test
