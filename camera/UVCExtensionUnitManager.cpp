/*
 * Opens a camera's UVC extension unit and watches for device changes on a thread of its own. The
 * constructor starts that thread with window names made for this manager. The thread builds a
 * DeviceMonitor around a NotificationCB and pumps its hidden window's messages until stopMonitor
 * is set. openEU goes from the enumerated sources to the device's media source, then to its
 * topology and to an IKsControl on the extension node, and records the device's symbolic link. The
 * destructor stops the thread first, then shuts down the media source of each recorded link.
 */
#include "UVCExtensionUnitManager.h"

#include "DeviceMonitor.h"
#include "NotificationCB.h"
#include "TextOut.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

// The suffix joins the tick count and a random number, so managers created at different moments
// register different window class and window names.
void makeUniqueWindowNames(std::string& className, std::string& windowName) {
    const std::string suffix = std::to_string(GetTickCount()) + "_" + std::to_string(std::rand());
    className = "XUMgr_Class_Name" + suffix;
    windowName = "XUMgr_Wnd_Name" + suffix;
}

// The names are handed to the thread by value, so they outlive this constructor's locals.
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
        // The destructor joins only a non-null thread, so a failed start leaves nothing to join.
        monitorThread = nullptr;
    }
}

UVCExtensionUnitManager::~UVCExtensionUnitManager() {
    // The flag must be set before the join, because the thread's loop ends only when it sees the
    // flag; without it the join would never return.
    stopMonitor = true;
    if (monitorThread != nullptr) {
        monitorThread->join();
        delete monitorThread;
        monitorThread = nullptr;
    }
    // Each camera opened through openEU is shut down once here, because openEU records each link
    // only once.
    for (const std::string& link : openedLinks) {
        shutDownMediaSource(link);
    }
    openedLinks.clear();
}

void UVCExtensionUnitManager::monitorFunc(std::string className, std::string windowName) {
    // The monitor keeps a pointer to this stack-local callback, so the monitor is deleted before
    // the function returns and the callback goes away.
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
        // PeekMessageW does not block, so the loop looks at stopMonitor again after at most one
        // message and a 10 ms sleep. Only messages for the monitor's hidden window are taken.
        if (PeekMessageW(&message, monitor->hiddenWindow(), 0, 0, PM_REMOVE)) {
            debugLog(2, "DeviceMonitor::monitorFunc:processing a message %u\n", message.message);
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    delete monitor;
}

// Returns a heap-allocated handle that holds the IKsControl, node id, link and USB identity, or
// nullptr after logging why. Each early exit frees the enumerated activation objects first.
EUHandle* UVCExtensionUnitManager::openEU(GUID xuGuid, std::string deviceId) {
    IMFActivate** sources = nullptr;
    UINT32 count = 0;
    if (!enumerateSources(&sources, &count)) {
        printText("enumerateSources failed\n");
        return nullptr;
    }
    UINT32 index = 0;
    if (!findSourceByDeviceId(sources, count, deviceId, &index)) {
        printText("No device with friendly name %s found\n", deviceId.c_str());
        freeActivates(sources, count);
        return nullptr;
    }
    IMFActivate* source = sources[index];
    std::string link = getSymbolicLink(source);
    if (link.empty()) {
        printText("No device ID with name %s found\n", deviceId.c_str());
        freeActivates(sources, count);
        return nullptr;
    }
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string friendlyName;
    std::string serialNumber;
    if (!getZazuViveNameAndSerial(source, &vid, &pid, friendlyName, serialNumber)) {
        printText("Dev %s failed to get vid, pid, name or serial\n", deviceId.c_str());
        freeActivates(sources, count);
        return nullptr;
    }
    IMFMediaSource* mediaSource = getMediaSource(deviceId, link, source);
    if (mediaSource == nullptr) {
        printText("Failed to get Media Source for the device %s\n", deviceId.c_str());
        freeActivates(sources, count);
        return nullptr;
    }
    // The activation objects are no longer needed once the media source is held.
    freeActivates(sources, count);

    IKsControl* control = nullptr;
    ULONG node = 0;
    bool opened = false;
    IKsTopologyInfo* topology = nullptr;
    HRESULT hr =
        mediaSource->QueryInterface(IID_IKsTopologyInfo, reinterpret_cast<void**>(&topology));
    if (FAILED(hr) || topology == nullptr) {
        printText("Unable to obtain IKsTopologyInfo %x\n", static_cast<unsigned>(hr));
    } else {
        hr = findExtensionNode(topology, &node, xuGuid);
        if (FAILED(hr)) {
            printText("Unable to find extension node : %x\n", static_cast<unsigned>(hr));
        } else {
            hr = topology->CreateNodeInstance(node, IID_IKsControl,
                                              reinterpret_cast<void**>(&control));
            if (FAILED(hr) || control == nullptr) {
                printText("Unable to create extension node instance : %x\n",
                          static_cast<unsigned>(hr));
            } else {
                opened = true;
            }
        }
        topology->Release();
    }
    // Only control is kept beyond this point; topology and mediaSource are released whichever
    // branch ran.
    mediaSource->Release();
    if (opened) {
        EUHandle* handle = new EUHandle;
        handle->xuGuid = xuGuid;
        handle->nodeId = node;
        handle->control = control;
        handle->symbolicLink = link;
        handle->vid = vid;
        handle->pid = pid;
        handle->serialNumber = serialNumber;
        handle->friendlyName = friendlyName;
        // Opening the same camera twice records its link once, so the destructor shuts its source
        // down once.
        if (std::find(openedLinks.begin(), openedLinks.end(), link) == openedLinks.end()) {
            openedLinks.push_back(link);
        }
        return handle;
    }
    printText("failed to find or open EU\n");
    // On failure the link's media source is shut down and any control obtained is released, so
    // nothing from this attempt stays open.
    shutDownMediaSource(link);
    if (control != nullptr) {
        control->Release();
    }
    return nullptr;
}
