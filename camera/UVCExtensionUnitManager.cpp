// The extension-unit manager's life and its device-change thread.

#include "UVCExtensionUnitManager.h"

#include "DeviceMonitor.h"
#include "NotificationCB.h"
#include "TextOut.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

void makeUniqueWindowNames(std::string& className, std::string& windowName) {
    const std::string suffix = std::to_string(GetTickCount()) + "_" + std::to_string(std::rand());
    className = "XUMgr_Class_Name" + suffix;
    windowName = "XUMgr_Wnd_Name" + suffix;
}

UVCExtensionUnitManager::UVCExtensionUnitManager() {
    std::string className;
    std::string windowName;
    makeUniqueWindowNames(className, windowName);
    try {
        monitorThread =
            new std::thread(&UVCExtensionUnitManager::monitorFunc, this, className, windowName);
    } catch (const std::system_error&) {
        // The extension-unit operations do not depend on the thread; only removals go unseen.
        printText("UVCExtensionUnitManager: cannot start the device-change thread\n");
        monitorThread = nullptr;
    }
}

UVCExtensionUnitManager::~UVCExtensionUnitManager() {
    stopMonitor = true;
    if (monitorThread != nullptr) {
        monitorThread->join();
        delete monitorThread;
        monitorThread = nullptr;
    }
    for (const std::string& link : openedLinks) {
        shutDownMediaSource(link);
    }
    openedLinks.clear();
}

void UVCExtensionUnitManager::monitorFunc(std::string className, std::string windowName) {
    NotificationCB callback;
    DeviceMonitor* monitor = nullptr;
    try {
        monitor = new DeviceMonitor(&callback, className, windowName);
    } catch (const std::runtime_error&) {
        // The monitor has reported why; without it removals are simply not heard.
        return;
    }
    while (!stopMonitor) {
        MSG message;
        if (PeekMessageW(&message, monitor->hiddenWindow(), 0, 0, PM_REMOVE)) {
            debugLog(2, "DeviceMonitor::monitorFunc:processing a message %u\n", message.message);
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    delete monitor;
}
