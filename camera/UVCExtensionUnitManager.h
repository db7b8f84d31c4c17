#pragma once
// Opens a camera's UVC extension unit, runs its property calls on worker threads with a time
// limit, and keeps each camera's media source alive between opens in process-wide caches. Each
// manager also runs a device-change thread that shuts a removed camera's media source down.

#include "EUHandle.h"

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <ks.h>
#include <ksproxy.h>
#include <vidcap.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// The camera's extension unit.
DEFINE_GUID(ZAZUVIVE_XU_GUID, 0x6131BC65, 0x3AE8, 0x4ABB, 0xA0, 0x27, 0x72, 0x97, 0x7A, 0x0C, 0x9E,
            0xFC);

class UVCExtensionUnitManager {
public:
    UVCExtensionUnitManager();
    virtual ~UVCExtensionUnitManager();
    UVCExtensionUnitManager(const UVCExtensionUnitManager&) = delete;
    UVCExtensionUnitManager& operator=(const UVCExtensionUnitManager&) = delete;

    // Camera sources and device identifiers ("<friendly name>__<serial number>").
    static bool enumerateDevices(std::vector<std::string>& ids);
    static bool enumerateSources(IMFActivate*** sources, UINT32* count);
    static void freeActivates(IMFActivate** sources, UINT32 count);
    static bool findSourceByDeviceId(IMFActivate** sources, UINT32 count, std::string deviceId,
                                     UINT32* index);
    static bool getDeviceId(IMFActivate* source, std::string& deviceId);

    // Extension-unit access.
    EUHandle* openEU(GUID xuGuid, std::string deviceId);
    static HRESULT sendKsProperty(EUHandle* handle, ULONG propertyId, GUID propertySet, bool get,
                                  ULONG nodeId, void* data, ULONG size, ULONG* bytesReturned);
    // The cached source of the camera, activated when there is none. The caller gets a
    // reference of its own and releases it: a removal may shut the cached one down meanwhile.
    static IMFMediaSource* getMediaSource(std::string deviceId, std::string symbolicLink,
                                          IMFActivate* source);
    static HRESULT findExtensionNode(IKsTopologyInfo* topology, ULONG* nodeId, GUID xuGuid);

    // Body of the device-change thread.
    void monitorFunc(std::string className, std::string windowName);

private:
    std::vector<std::string> openedLinks;
    std::thread* monitorThread = nullptr;
    std::atomic<bool> stopMonitor{false};
};

bool getZazuViveNameAndSerial(IMFActivate* source, uint16_t* vid, uint16_t* pid,
                              std::string& friendlyName, std::string& serialNumber);
bool getSerialNumber(IMFActivate* source, std::string& serialNumber);
std::string getSymbolicLink(IMFActivate* source);
bool getVidPid(std::string symbolicLink, std::string& vid, std::string& pid);
bool getIdAfter(std::string text, std::string prefix, int length, std::string& id);
std::string toLower(std::string text);

// Shuts the camera's media source down and forgets it; takes a symbolic link or the interface
// path of a removal notification, in any letter case.
void shutDownMediaSource(std::string symbolicLink);

// Class and window name of a manager's hidden notification window.
void makeUniqueWindowNames(std::string& className, std::string& windowName);
