#pragma once
// Controls and counters of the messaging and device stand-ins, for tests; not part of the
// Windows interface, never called by the system's code. The devices themselves are built with
// devicestest::machine() (platform/devices/machine.h).

#include <functional>

#include "win_types.h"

namespace win32test {

// COM objects (attributes, activation objects, media sources, node controls) not yet released.
int liveComObjects();
// Device information sets not yet destroyed.
int openDeviceInfoSets();
// Windows not yet destroyed, of all threads.
int liveWindows();
// The next CreateWindowExW of a window of the class (letter case aside) fails with `error`, as
// when the system cannot make one more window (ERROR_NO_MORE_USER_HANDLES, 1158).
void failNextWindowOfClass(const wchar_t* className, DWORD error);
// Device notification registrations not yet removed.
int deviceNotificationRegistrations();
// WM_DEVICECHANGE DBT_DEVICEARRIVAL with a volume broadcast, sent to every top-level window as
// Windows does when a drive appears; returns when every window has handled it.
void broadcastVolumeArrival(DWORD unitMask);

// Points of the messaging stand-in at which a test can hold a thread to force an order.
enum class MessagingPoint {
    threadCleanUpBegins,  // a thread that used messaging ends: before its queue and windows go
    threadCleanUpEnds,    // ... and after
    joiningEndedWorkers,  // the listener for other processes joins the workers that have ended
    windowForgotten,      // DestroyWindow has removed the window, before it publishes the change
    deviceNotificationRegistered,  // RegisterDeviceNotificationW counts the registration, before
                                   // it returns
};
// Called on the thread that reaches a point, with no lock of the stand-in held; empty: none.
// The build to install calls none.
void setMessagingHook(std::function<void(MessagingPoint)> hook);

}  // namespace win32test
