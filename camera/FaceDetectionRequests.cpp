// The two camera requests that the start of people counting sends through the camera manager.

#include "VendorRequests.h"
#include "ZazuVive2CamMgr.h"

namespace {

constexpr uint16_t kLargestSensitivity = 2372;

}  // namespace

bool ZazuVive2CamMgr::setFDSen(std::string deviceId, uint16_t value) {
    // Values above 2372 are refused before the device is opened.
    if (value > kLargestSensitivity) {
        Logger::log(&logger, 0, "ZazuVive2CamMgr::setFDSen failed - invalid senVal given 0x%hx\n",
                    value);
        return false;
    }
    // Each request opens the device and, once it is open, closes it again on every return path.
    if (!device->openZazuVive2Dev(deviceId)) {
        Logger::log(&logger, 0, "ZazuVive2CamMgr::setFDSen failed - unable to open dev %s\n",
                    deviceId.c_str());
        return false;
    }
    // Sent low byte first: 0x0123 becomes {0x23, 0x01}.
    uint8_t data[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    if (!vendor::send(device, vendor::setFDSensitivity, data)) {
        Logger::log(&logger, 0, "ZazuVive2CamMgr::setFDSen failed - control transfer failed\n");
        device->closeZazuVive2Dev();
        return false;
    }
    device->closeZazuVive2Dev();
    return true;
}

bool ZazuVive2CamMgr::setFaceBoxInVideo(std::string deviceId) {
    if (!device->openZazuVive2Dev(deviceId)) {
        Logger::log(&logger, 0,
                    "ZazuVive2CamMgr::setFaceBoxInVideo failed - unable to open dev %s\n",
                    deviceId.c_str());
        return false;
    }
    // answer starts at 0, so a transfer that leaves it unchanged is also reported as a failure.
    uint8_t answer = 0;
    if (!vendor::send(device, vendor::setFaceBoxInVideo, &answer)) {
        Logger::log(&logger, 0,
                    "ZazuVive2CamMgr::setFaceBoxInVideo failed - control transfer failed\n");
        device->closeZazuVive2Dev();
        return false;
    }
    // Any reply other than 1 fails the request, even when the transfer itself succeeded.
    if (answer != 1) {
        Logger::log(&logger, 0, "ZazuVive2CamMgr::setFaceBoxInVideo failed - invalid resp = %x\n",
                    static_cast<unsigned>(answer));
        device->closeZazuVive2Dev();
        return false;
    }
    device->closeZazuVive2Dev();
    return true;
}
