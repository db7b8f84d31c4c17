#pragma once
// The camera's vendor requests, each named once: bmRequestType / bRequest / wValue / wIndex /
// wLength of the request's set-up stage. Callers send them through a device back end.

#include <cstdint>

#include "B6Device.h"

struct VendorRequest {
    uint8_t requestType;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;
};

namespace vendor {

constexpr uint8_t kDeviceToHost = 0xDF;  // vendor request, recipient field 31
constexpr uint8_t kHostToDevice = 0x5F;

// Camera information.
constexpr VendorRequest isSystemLoaded{kDeviceToHost, 0xDF, 0, 0, 1};
constexpr VendorRequest getVersionStrings{kDeviceToHost, 0xFE, 0, 254, 88};
// People-count set-up.
constexpr VendorRequest setFDSensitivity{kHostToDevice, 0xFE, 1, 54, 2};
constexpr VendorRequest setFaceBoxInVideo{kDeviceToHost, 0xFE, 1, 57, 1};
// Face data.
constexpr VendorRequest getStreamState{kDeviceToHost, 0xFE, 1, 56, 1};
constexpr VendorRequest setupIspFaceRead(int isp) {
    return {kDeviceToHost, 0xFD, static_cast<uint16_t>(isp), 34, 1};
}
constexpr VendorRequest pollIspFaceData{kDeviceToHost, 0xFD, 0, 35, 1};
constexpr VendorRequest readIspFaceData{kDeviceToHost, 0xFD, 0, 35, 133};

// Sends the request with `data` as its buffer of request.length bytes.
inline bool send(B6Device* device, const VendorRequest& request, uint8_t* data) {
    return device->sendUsbControlTransfer(request.requestType, request.request, request.value,
                                          request.index, data, request.length);
}

}  // namespace vendor
