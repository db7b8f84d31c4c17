#pragma once
// What the device stand-ins share: the host, and the conversions between its values and
// Windows ones.

#include <cstring>
#include <string>

#include "device_model.h"
#include "win32_text.h"
#include "win_types.h"

namespace win32 {

devices::Host& deviceHost();

inline devices::Guid toDeviceGuid(const GUID& g) {
    devices::Guid d;
    static_assert(sizeof d == sizeof g, "GUID layouts differ");
    std::memcpy(&d, &g, sizeof d);
    return d;
}

inline GUID toGuid(const devices::Guid& d) {
    GUID g;
    std::memcpy(&g, &d, sizeof g);
    return g;
}

// The Win32 error code of a device call's outcome.
DWORD win32Error(devices::Status status);
// The same as an HRESULT (S_OK for ok).
HRESULT deviceHresult(devices::Status status);

// A fresh counter of live COM objects, for the test controls.
void comObjectCreated();
void comObjectDestroyed();

}  // namespace win32
