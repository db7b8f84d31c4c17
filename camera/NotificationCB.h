#pragma once
// The extension-unit manager's device-change callback: a removed camera's media source is shut
// down on a thread of its own, so that the window procedure never waits for the cache lock.

#include "DeviceNotificationCallback.h"

class NotificationCB : public DeviceNotificationCallback {
public:
    void onArrival(std::string interfacePath, std::string deviceName) override;
    void onRemoval(std::string interfacePath, std::string deviceName) override;
    void onClose() override;
};
