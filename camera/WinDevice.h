#pragma once
// The WinUSB back end: the camera opened as a WinUSB device, its vendor requests sent as real
// USB control transfers.

#include "B6Device.h"
#include "Logger.h"

// The handles of one open device; both INVALID_HANDLE_VALUE until obtained.
struct DEVICE_DATA {
    WINUSB_INTERFACE_HANDLE winUsbHandle;
    HANDLE deviceHandle;
};

class WinDevice : public B6Device {
public:
    WinDevice();
    ~WinDevice() override;
    WinDevice(const WinDevice&) = delete;
    WinDevice& operator=(const WinDevice&) = delete;

    bool isSupported() override;
    void setLogger(Logger* logger) override;
    void setLogLevel(int level) override;
    bool getZazuVive2DevPaths(std::vector<std::string>* paths) override;
    bool getBrokenZazuVive2DevPaths(std::vector<std::string>* paths) override;
    bool openZazuVive2Dev(std::string path) override;
    void closeZazuVive2Dev() override;
    void releaseZazuVive2Dev() override;
    bool reopenZazuVive2Dev() override;
    bool getDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) override;
    bool getStringDescriptor(uint8_t index, uint16_t languageId, char* buffer,
                             uint16_t size) override;
    bool sendUsbControlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                uint16_t wIndex, uint8_t* data, uint16_t wLength) override;

    // The device-interface paths (UTF-8) of the present interfaces of that class.
    bool getPathsByGUID(GUID guid, std::vector<std::string>* paths);
    // The `count` characters after the first `prefix` in `text`, compared in lower case.
    bool getStringAfter(std::string text, std::string prefix, int count, std::string* out);

private:
    Logger* logger;
    Logger ownLogger{1};
    std::string devicePath;
    DEVICE_DATA* device = nullptr;
};
