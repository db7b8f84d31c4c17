/*
 * Carries vendor control transfers to the camera over properties of its UVC extension unit. A
 * host-to-device request goes as one 263-byte block: a 7-byte header followed by its data. A
 * device-to-host request is read from a one-byte control of its own, answered locally, sent as a
 * header alone, or tunnelled: a header written through one control, then a 256-byte answer read
 * through another. Header-sending requests are serialised across programs by a named mutex that
 * opening creates and closing releases. Closing keeps the path for reopenZazuVive2Dev.
 */
#include "UVCDevice.h"

#include "UVCInterface.h"
#include "VendorRequests.h"

#include <algorithm>
#include <cstring>

namespace {

// Longer requests are refused, so the data always fits both the block and the 256-byte answer.
const uint16_t kMaxTransferLength = 256;
const int kHeaderSize = 7;
const int kAnswerSize = 256;
// 7-byte header plus 256 data bytes.
const int kBlockSize = 263;

// Device-to-host requests answered by one byte of a control of their own.
struct DedicatedGet {
    uint8_t request;
    int selector;
    const char* failure;
};
// Checked before the switch in sendDeviceToHost, so these requests never take the tunnel and fill
// only data[0].
constexpr DedicatedGet kDedicatedGets[] = {
    {0xC1, EU_CTRL_GET_SPI_READ,
     "sendUsbControlTransfer: getProperty EU_CTRL_GET_SPI_READ failed\n"},
    {0xDD, EU_CTRL_GET_FPGA_LOADED,
     "sendUsbControlTransfer: getProperty EU_CTRL_GET_FPGA_LOADED failed\n"},
    {vendor::isSystemLoaded.request, EU_CTRL_GET_SYSTEM_PROGRAMMED,
     "sendUsbControlTransfer: getProperty EU_CTRL_GET_SYSTEM_PROGRAMMED failed\n"},
};

// Longer than another request can hold a camera's tunnel: a header and an answer that each
// reach their 5000 ms time limit, and the longest wait before an answer.
constexpr DWORD kTunnelWaitMs = 20000;

// The mutex of a camera, named after its device identifier (name and serial number) in the
// namespace that every session shares; a name holds no backslash and at most MAX_PATH
// characters.
std::wstring tunnelMutexName(const std::string& deviceId) {
    std::wstring name = L"Global\\ZazuViveTunnel_";
    for (unsigned char c : deviceId) {
        // The check runs before each append, so the name stops at exactly MAX_PATH characters.
        if (name.size() == MAX_PATH) {
            break;
        }
        // Spaces, control bytes, bytes from 0x7F up and backslashes become '_'; "Cam 1\A" gives
        // the suffix "Cam_1_A".
        name += (c > 0x20 && c < 0x7F && c != '\\') ? static_cast<wchar_t>(c) : L'_';
    }
    return name;
}

// The camera needs time to prepare the answer of request 0xFE with wIndex 66, by wValue.
DWORD presetAnswerWait(uint16_t wValue) {
    // Any wValue not listed gets no wait.
    switch (wValue) {
        case 0:
            return 10;
        case 1:
        case 2:
            return 300;
        case 3:
            return 3300;
        case 4:
            return 70;
        case 5:
            return 10;
        default:
            return 0;
    }
}

}  // namespace

// Each field is written little-endian: wValue 0x1234 puts 0x34 at byte 1 and 0x12 at byte 2.
void fillControlHeader(uint8_t* header, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                       uint16_t wLength) {
    header[0] = bRequest;
    header[1] = static_cast<uint8_t>(wValue & 0xFF);
    header[2] = static_cast<uint8_t>(wValue >> 8);
    header[3] = static_cast<uint8_t>(wIndex & 0xFF);
    header[4] = static_cast<uint8_t>(wIndex >> 8);
    header[5] = static_cast<uint8_t>(wLength & 0xFF);
    header[6] = static_cast<uint8_t>(wLength >> 8);
}

// logger starts at the device's own logger, so it is valid before any setLogger call.
UVCDevice::UVCDevice(UVCInterface* uvc) : uvc(uvc), logger(&ownLogger) {}

// Closes through the interface and drops the mutex handle before deleting the interface, which
// this device owns.
UVCDevice::~UVCDevice() {
    if (uvc != nullptr) {
        uvc->close();
    }
    opened = false;
    closeTunnelMutex();
    delete uvc;
}

bool UVCDevice::isSupported() {
    return uvc != nullptr;
}

void UVCDevice::setLogger(Logger* newLogger) {
    // A null logger is ignored, keeping logger valid for every log call.
    if (newLogger != nullptr) {
        logger = newLogger;
    }
}

void UVCDevice::setLogLevel(int level) {
    // Changes the level of whichever logger is current, which may be one set through setLogger.
    logger->level = level;
}

bool UVCDevice::getZazuVive2DevPaths(std::vector<std::string>* paths) {
    if (uvc == nullptr) {
        return false;
    }
    paths->clear();
    return uvc->enumerateDevices(paths);
}

bool UVCDevice::getBrokenZazuVive2DevPaths(std::vector<std::string>* paths) {
    // This back end keeps no list of broken devices: it always returns an empty list and false.
    paths->clear();
    return false;
}

bool UVCDevice::openZazuVive2Dev(std::string path) {
    if (uvc == nullptr) {
        return false;
    }
    // Closing first drops any earlier camera and its mutex handle.
    closeZazuVive2Dev();
    if (!uvc->open(path)) {
        return false;
    }
    // The path is stored only after a successful open, and it names the mutex opened next.
    devicePath = path;
    opened = true;
    // A missing mutex does not fail the open; takeTunnel then lets requests through unguarded.
    openTunnelMutex();
    return true;
}

void UVCDevice::closeZazuVive2Dev() {
    if (uvc != nullptr) {
        uvc->close();
    }
    // devicePath is kept so that reopenZazuVive2Dev can open the same camera again.
    opened = false;
    closeTunnelMutex();
}

void UVCDevice::releaseZazuVive2Dev() {
    if (uvc != nullptr) {
        // Same as close, except that the interface is also shut down.
        uvc->closeAndShutDown();
    }
    opened = false;
    closeTunnelMutex();
}

void UVCDevice::openTunnelMutex() {
    // Not initially owned. CreateMutexW opens the existing mutex when another program already made
    // one of that name, which ties both programs to one tunnel.
    tunnelMutex = CreateMutexW(nullptr, FALSE, tunnelMutexName(devicePath).c_str());
    if (tunnelMutex == nullptr) {
        // The requests still go, as before, only not kept apart from other programs'.
        Logger::log(logger, 0, "openZazuVive2Dev: no tunnel mutex for %s, error %lu\n",
                    devicePath.c_str(), static_cast<unsigned long>(GetLastError()));
    }
}

void UVCDevice::closeTunnelMutex() {
    if (tunnelMutex != nullptr) {
        CloseHandle(tunnelMutex);
        tunnelMutex = nullptr;
    }
}

bool UVCDevice::takeTunnel(uint8_t bRequest) {
    if (tunnelMutex == nullptr) {
        return true;
    }
    // Waits up to 20 s. A timeout or a failed wait refuses the request instead of sending a header
    // that could replace another's.
    const DWORD result = WaitForSingleObject(tunnelMutex, kTunnelWaitMs);
    // An owner that ended without releasing left at most a header without its answer, which
    // the next header replaces.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
        return true;
    }
    Logger::log(logger, 0, "sendUsbControlTransfer: tunnel busy at bRequest 0x%x\n", bRequest);
    return false;
}

void UVCDevice::giveTunnel() {
    if (tunnelMutex != nullptr) {
        // Pairs with each takeTunnel that returned true; with no mutex there is nothing to
        // release.
        ReleaseMutex(tunnelMutex);
    }
}

bool UVCDevice::reopenZazuVive2Dev() {
    // An empty path means no open has ever succeeded, so there is nothing to reopen.
    if (devicePath.empty()) {
        Logger::log(logger, 0, "reopenZazuVive2Dev: no device opened before\n");
        return false;
    }
    closeZazuVive2Dev();
    Logger::log(logger, 1, "reopenZazuVive2Dev: reopenning dev %s\n", devicePath.c_str());
    return openZazuVive2Dev(devicePath);
}

// Fails silently without an interface; only the not-opened case is logged.
bool UVCDevice::isOpenFor(const char* operation) {
    if (uvc == nullptr) {
        return false;
    }
    if (!opened) {
        Logger::log(logger, 0, "%s: no device opened\n", operation);
        return false;
    }
    return true;
}

bool UVCDevice::readDeviceInfo(const char* operation, uint16_t* vid, uint16_t* pid,
                               std::string* serialNumber) {
    std::string friendlyName;
    // Both descriptor methods read the identifiers afresh from the interface on each call.
    if (!uvc->getZazuViveDeviceInfo(vid, pid, serialNumber, &friendlyName)) {
        Logger::log(logger, 0, "%s: failed to get device information\n", operation);
        return false;
    }
    return true;
}

bool UVCDevice::getDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) {
    if (!isOpenFor("getDeviceDescriptor")) {
        return false;
    }
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string serialNumber;
    if (!readDeviceInfo("getZazuViveDeviceInfo", &vid, &pid, &serialNumber)) {
        return false;
    }
    // Only idVendor and idProduct come from the camera; every other field is a fixed value.
    descriptor->bLength = 18;
    descriptor->bDescriptorType = 1;
    descriptor->bcdUSB = 0x0000;
    descriptor->bDeviceClass = 0xEF;
    descriptor->bDeviceSubClass = 0x02;
    descriptor->bDeviceProtocol = 0x01;
    descriptor->bMaxPacketSize0 = 9;
    descriptor->idVendor = vid;
    descriptor->idProduct = pid;
    descriptor->bcdDevice = 0x0002;
    descriptor->iManufacturer = 1;
    descriptor->iProduct = 4;
    descriptor->iSerialNumber = 3;
    descriptor->bNumConfigurations = 1;
    return true;
}

bool UVCDevice::getStringDescriptor(uint8_t index, uint16_t /*languageId*/, char* buffer,
                                    uint16_t size) {
    if (!isOpenFor("getStringDescriptor")) {
        return false;
    }
    // Only index 3 is served, the iSerialNumber that getDeviceDescriptor reports.
    if (index != 3) {
        Logger::log(logger, 0, "getStringDescriptor: invalid index 0x%x\n", index);
        return false;
    }
    // 13 bytes hold up to 12 serial characters and a terminating NUL.
    if (size < 13) {
        Logger::log(logger, 0, "getStringDescriptor: buffer size too small\n");
        return false;
    }
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string serialNumber;
    if (!readDeviceInfo("getStringDescriptor", &vid, &pid, &serialNumber)) {
        return false;
    }
    std::memset(buffer, 0, 13);
    // A longer serial is cut to its first 12 characters, and byte 12 stays 0.
    std::memcpy(buffer, serialNumber.data(), std::min<size_t>(serialNumber.size(), 12));
    return true;
}

bool UVCDevice::sendUsbControlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                       uint16_t wIndex, uint8_t* data, uint16_t wLength) {
    if (!isOpenFor("sendUsbControlTransfer")) {
        return false;
    }
    // Only the two vendor request types are carried; any other type fails here.
    if (bmRequestType != vendor::kDeviceToHost && bmRequestType != vendor::kHostToDevice) {
        Logger::log(logger, 0,
                    "sendUsbControlTransfer: invalid request_type. Only vendor command is "
                    "supported\n");
        return false;
    }
    // Zero-length requests are refused too, so every device-to-host request has at least data[0]
    // to fill.
    if (wLength == 0 || wLength > kMaxTransferLength) {
        Logger::log(logger, 0,
                    "sendUsbControlTransfer: maximum supported length = %d, requested data_size "
                    "= %d\n",
                    kMaxTransferLength, wLength);
        return false;
    }
    if (bmRequestType == vendor::kHostToDevice) {
        // The whole 263-byte block is always sent, zero-padded: with wLength 4 the data fill bytes
        // 7 to 10 and zeros follow.
        uint8_t block[kBlockSize] = {};
        fillControlHeader(block, bRequest, wValue, wIndex, wLength);
        std::memcpy(block + kHeaderSize, data, wLength);
        // This path takes no tunnel mutex.
        if (!uvc->setProperty(EU_CTRL_GENERIC_263B_XFER, block, kBlockSize)) {
            Logger::log(logger, 0,
                        "sendUsbControlTransfer: setProperty EU_CTRL_GENERIC_263B_XFER failed at "
                        "bRequest 0x%x\n",
                        bRequest);
            return false;
        }
        return true;
    }
    return sendDeviceToHost(bRequest, wValue, wIndex, data, wLength);
}

bool UVCDevice::sendDeviceToHost(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                                 uint16_t wLength) {
    // A dedicated control answers in one byte into data[0], whatever wLength asks for.
    for (const DedicatedGet& get : kDedicatedGets) {
        if (get.request != bRequest)
            continue;
        if (!uvc->getProperty(get.selector, data, 1)) {
            Logger::log(logger, 0, "%s", get.failure);
            return false;
        }
        return true;
    }
    switch (bRequest) {
        case 0xDE: {
            // Any nonzero wValue switches the LED on; success is reported as data[0] = 1.
            uint8_t on = wValue != 0 ? 1 : 0;
            if (!uvc->setProperty(EU_CTRL_LED_ON_OFF, &on, 1)) {
                Logger::log(logger, 0,
                            "sendUsbControlTransfer: setProperty EU_CTRL_LED_ON_OFF failed\n");
                return false;
            }
            data[0] = 1;
            return true;
        }
        // 0xD2 is answered locally with 1; nothing goes to the camera.
        case 0xD2:
            data[0] = 1;
            return true;
        case 0xC7:
        case 0xC8:
        case 0xC9:
        case 0xD7:
            // These requests send their header but read no answer; data[0] = 1 stands for success.
            if (!sendHeaderOnly(bRequest, wValue, wIndex, wLength)) {
                return false;
            }
            data[0] = 1;
            return true;
        case 0xFE:
            // wIndex 49 sets the preset property directly from wValue's two little-endian bytes
            // instead of tunnelling.
            if (wIndex == 49) {
                uint8_t value[2] = {static_cast<uint8_t>(wValue & 0xFF),
                                    static_cast<uint8_t>(wValue >> 8)};
                if (!uvc->setProperty(EU_CTRL_PRESET_PROP_ID, value, 2)) {
                    Logger::log(
                        logger, 0,
                        "sendUsbControlTransfer: setProperty EU_CTRL_PRESET_PROP_ID failed\n");
                    return false;
                }
                data[0] = 1;
                return true;
            }
            // wIndex 66 sleeps presetAnswerWait(wValue) between header and answer; wValue 3 holds
            // the tunnel for 3300 ms.
            if (wIndex == 66) {
                return sendTunnelled(bRequest, wValue, wIndex, data, wLength,
                                     presetAnswerWait(wValue));
            }
            return sendTunnelled(bRequest, wValue, wIndex, data, wLength, 0);
        default:
            return sendTunnelled(bRequest, wValue, wIndex, data, wLength, 0);
    }
}

// A header alone also replaces the one another request left pending, so it waits its turn too.
bool UVCDevice::sendHeaderOnly(uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                               uint16_t wLength) {
    // The same 20 s limit applies as for a full tunnelled request.
    if (!takeTunnel(bRequest)) {
        return false;
    }
    uint8_t header[kHeaderSize];
    fillControlHeader(header, bRequest, wValue, wIndex, wLength);
    const bool sent = uvc->setProperty(EU_CTRL_GENERIC_7B_XFER, header, kHeaderSize);
    // Released before logging, so the failure message does not hold up other programs.
    giveTunnel();
    if (!sent) {
        Logger::log(logger, 0,
                    "sendUsbControlTransfer: setProperty EU_CTRL_GENERIC_7B_XFER failed at "
                    "bRequest 0x%x\n",
                    bRequest);
    }
    return sent;
}

bool UVCDevice::sendTunnelled(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                              uint16_t wLength, DWORD waitMs) {
    if (!takeTunnel(bRequest)) {
        return false;
    }
    uint8_t header[kHeaderSize];
    fillControlHeader(header, bRequest, wValue, wIndex, wLength);
    // A failed header releases the tunnel at once, since no answer is due.
    if (!uvc->setProperty(EU_CTRL_GENERIC_7B_XFER, header, kHeaderSize)) {
        giveTunnel();
        Logger::log(logger, 0,
                    "sendUsbControlTransfer: setProperty EU_CTRL_GENERIC_7B_XFER failed at "
                    "bRequest 0x%x\n",
                    bRequest);
        return false;
    }
    // The sleep runs with the tunnel held, so another program's header cannot replace this one
    // while the camera prepares the answer.
    if (waitMs > 0) {
        Sleep(waitMs);
    }
    uint8_t answer[kAnswerSize] = {};
    // The answer control is always read at its full 256 bytes.
    const bool answered = uvc->getProperty(EU_CTRL_GENERIC_256B_XFER, answer, kAnswerSize);
    giveTunnel();
    if (!answered) {
        Logger::log(logger, 0,
                    "sendUsbControlTransfer: getProperty EU_CTRL_GENERIC_256B_XFER failed at "
                    "bRequest 0x%x\n",
                    bRequest);
        return false;
    }
    // Only wLength bytes are copied; sendUsbControlTransfer already limited wLength to at most
    // 256.
    std::memcpy(data, answer, wLength);
    return true;
}
