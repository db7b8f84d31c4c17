#pragma once
// Access to a camera's UVC extension unit: enumeration by device identifier, open and close,
// the camera's USB identity, and the unit's controls by selector.

#include <cstdint>
#include <string>
#include <vector>

class UVCInterface {
public:
    virtual ~UVCInterface() = default;
    virtual bool enumerateDevices(std::vector<std::string>* ids) = 0;
    virtual bool open(std::string deviceId) = 0;
    virtual void close() = 0;
    // Also shuts the camera's media source down.
    virtual void closeAndShutDown() = 0;
    virtual bool getZazuViveDeviceInfo(uint16_t* vid, uint16_t* pid, std::string* serialNumber,
                                       std::string* friendlyName) = 0;
    virtual bool getProperty(int selector, uint8_t* buffer, int size) = 0;
    virtual bool setProperty(int selector, uint8_t* buffer, int size) = 0;
};
