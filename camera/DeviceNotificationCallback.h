#pragma once
// Told by a DeviceMonitor when a device interface arrives or is removed.

#include <string>

class DeviceNotificationCallback {
public:
    // The interface path of the broadcast and the device's display name, both UTF-8; the name
    // is empty when no device matched the path.
    virtual void onArrival(std::string interfacePath, std::string deviceName) = 0;
    virtual void onRemoval(std::string interfacePath, std::string deviceName) = 0;
    virtual void onClose() = 0;

protected:
    ~DeviceNotificationCallback() = default;
};
