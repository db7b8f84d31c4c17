// The device host behind SetupAPI, Media Foundation, Kernel Streaming and WinUSB, on the
// stand-in clock.

#include <atomic>

#include "device_host_internal.h"
#include "win32_device_test_controls.h"
#include "win_base.h"

namespace win32 {

namespace {

uint64_t standInClock() {
    return GetTickCount64();
}

// Scene and fault times follow GetTickCount, also when a test changes its scale.
const bool clockInstalled = [] {
    devices::setClock(&standInClock);
    return true;
}();

std::atomic<int> liveCom{0};

}  // namespace

devices::Host& deviceHost() {
    (void)clockInstalled;
    return devices::host();
}

DWORD win32Error(devices::Status status) {
    switch (status) {
        case devices::Status::ok:
            return ERROR_SUCCESS;
        case devices::Status::notConnected:
        case devices::Status::noMachine:
            return ERROR_DEVICE_NOT_CONNECTED;
        case devices::Status::setNotFound:
            return 1170;  // ERROR_SET_NOT_FOUND
        case devices::Status::propertyNotFound:
            return ERROR_NOT_FOUND;
        case devices::Status::invalidParameter:
            return ERROR_INVALID_PARAMETER;
        case devices::Status::moreData:
            return ERROR_MORE_DATA;
        case devices::Status::generalFailure:
            return ERROR_GEN_FAILURE;
    }
    return ERROR_GEN_FAILURE;
}

HRESULT deviceHresult(devices::Status status) {
    return status == devices::Status::ok ? S_OK : HRESULT_FROM_WIN32(win32Error(status));
}

void comObjectCreated() {
    ++liveCom;
}
void comObjectDestroyed() {
    --liveCom;
}

}  // namespace win32

namespace win32test {

int liveComObjects() {
    return win32::liveCom;
}

}  // namespace win32test
