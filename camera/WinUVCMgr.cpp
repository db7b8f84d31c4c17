/*
 * Adapts UVCInterface onto the extension-unit manager. open obtains an EUHandle from openEU for
 * the camera's extension unit. The property calls send KS property requests on that handle's node
 * through sendKsProperty. Only one handle is held at a time, and the manager passed to the
 * constructor is deleted with this object.
 */
#include "WinUVCMgr.h"

#include "TextOut.h"
#include "UVCExtensionUnitManager.h"

WinUVCMgr::WinUVCMgr(UVCExtensionUnitManager* manager) : manager(manager) {}

WinUVCMgr::~WinUVCMgr() {
    // The handle is released first, while the manager that opened it still exists.
    releaseEUHandle(handle, false);
    delete manager;
}

bool WinUVCMgr::enumerateDevices(std::vector<std::string>* ids) {
    return UVCExtensionUnitManager::enumerateDevices(*ids);
}

bool WinUVCMgr::open(std::string deviceId) {
    // Any earlier handle is released first, so a failed open leaves no device open.
    close();
    if (manager == nullptr) {
        return false;
    }
    handle = manager->openEU(ZAZUVIVE_XU_GUID, deviceId);
    return handle != nullptr;
}

void WinUVCMgr::close() {
    releaseEUHandle(handle, false);
}

void WinUVCMgr::closeAndShutDown() {
    releaseEUHandle(handle, true);
}

// The values were read when the camera was opened and stored in the handle; the camera is not
// asked again.
bool WinUVCMgr::getZazuViveDeviceInfo(uint16_t* vid, uint16_t* pid, std::string* serialNumber,
                                      std::string* friendlyName) {
    if (handle == nullptr) {
        return false;
    }
    *vid = handle->vid;
    *pid = handle->pid;
    *serialNumber = handle->serialNumber;
    *friendlyName = handle->friendlyName;
    return true;
}

bool WinUVCMgr::getProperty(int selector, uint8_t* buffer, int size) {
    if (handle == nullptr) {
        printText("WinUVCMgr::getProperty - no device opened\n");
        return false;
    }
    if (handle->control == nullptr) {
        printText("invalid control ptr\n");
        return false;
    }
    ULONG returned = 0;
    // true selects a get request on the handle's extension node.
    HRESULT hr = UVCExtensionUnitManager::sendKsProperty(
        handle, static_cast<ULONG>(selector), handle->xuGuid, true, handle->nodeId, buffer,
        static_cast<ULONG>(size), &returned);
    // A get counts only when exactly size bytes came back. For example, size 4 with 2 bytes
    // returned fails even if hr succeeded.
    if (returned != static_cast<ULONG>(size)) {
        printText("byte returned %lu != value size %lu\n", static_cast<unsigned long>(returned),
                  static_cast<unsigned long>(size));
        return false;
    }
    return SUCCEEDED(hr);
}

bool WinUVCMgr::setProperty(int selector, uint8_t* buffer, int size) {
    if (handle == nullptr) {
        printText("WinUVCMgr::setProperty - no device opened\n");
        return false;
    }
    if (handle->control == nullptr) {
        printText("invalid control ptr\n");
        return false;
    }
    ULONG returned = 0;
    HRESULT hr = UVCExtensionUnitManager::sendKsProperty(
        handle, static_cast<ULONG>(selector), handle->xuGuid, false, handle->nodeId, buffer,
        static_cast<ULONG>(size), &returned);
    // For a set, only hr decides the result.
    return SUCCEEDED(hr);
}
