#pragma once
// A hidden window registered for device-interface notifications; its window procedure turns
// each arrival or removal into a call of the callback. Construction, message pumping and
// destruction happen on one thread, the window's.

#include "DeviceNotificationCallback.h"

#include <windows.h>
#include <dbt.h>
#include <setupapi.h>

#include <string>

// Serialises the creation and removal of hidden windows across all threads.
extern CRITICAL_SECTION hiddenWindowLock;

// Writes level-0 (error) messages to standard output; levels 1 and 2 are dropped.
void debugLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

class DeviceMonitor {
public:
    // Creates the hidden window on the calling thread; throws std::runtime_error when it cannot
    // register for notifications.
    DeviceMonitor(DeviceNotificationCallback* callback, std::string className,
                  std::string windowName);
    virtual ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    HWND hiddenWindow() const { return window; }
    std::string windowClassName() const { return className; }

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static bool getDeviceIdFromName(bool removed, std::wstring interfaceName,
                                    std::wstring* deviceName);
    static bool findDevice(HDEVINFO* set, std::wstring instanceId, SP_DEVINFO_DATA* info);
    static std::string getLastErrorText();

private:
    bool init(std::string className, std::string windowName);
    bool registerUSBDeviceNotification(std::string className, std::string windowName);
    int createHiddenWindow(std::string className, std::string windowName, int width, int height);
    void handleUSBDeviceNotification(DEV_BROADCAST_HDR* broadcast, bool arrival);
    void removeAll();

    DeviceNotificationCallback* callback;
    DEV_BROADCAST_DEVICEINTERFACE_W* filter = nullptr;
    HWND window = nullptr;
    HDEVNOTIFY notification = nullptr;
    bool shutdownAnswer = false;
    std::string className;
};
