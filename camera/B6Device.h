#pragma once
// A ZazuVive camera seen as a USB device: device paths, open and close, descriptors and vendor
// control transfers. UVCDevice tunnels the requests through the UVC extension unit, WinDevice
// sends them as real USB control transfers.

#include <windows.h>
#include <winusb.h>

#include <cstdint>
#include <string>
#include <vector>

class Logger;

class B6Device {
public:
    virtual ~B6Device() = default;
    virtual bool isSupported() = 0;
    virtual void setLogger(Logger* logger) = 0;
    virtual void setLogLevel(int level) = 0;
    virtual bool getZazuVive2DevPaths(std::vector<std::string>* paths) = 0;
    virtual bool getBrokenZazuVive2DevPaths(std::vector<std::string>* paths) = 0;
    virtual bool openZazuVive2Dev(std::string path) = 0;
    virtual void closeZazuVive2Dev() = 0;
    virtual void releaseZazuVive2Dev() = 0;
    virtual bool reopenZazuVive2Dev() = 0;
    // The standard 18-byte USB device descriptor.
    virtual bool getDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) = 0;
    // The string as NUL-terminated 8-bit text, not as a raw USB string descriptor.
    virtual bool getStringDescriptor(uint8_t index, uint16_t languageId, char* buffer,
                                     uint16_t size) = 0;
    virtual bool sendUsbControlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                        uint16_t wIndex, uint8_t* data, uint16_t wLength) = 0;
};
