#pragma once
// Controls and counters of the messaging and device stand-ins, for tests; not part of the
// Windows interface, never called by the system's code. The devices themselves are built with
// devicestest::machine() (platform/devices/machine.h).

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

}  // namespace win32test
