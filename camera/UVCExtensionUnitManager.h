#pragma once
// Opens a camera's UVC extension unit and runs a device-change thread that shuts a removed
// camera's media source down. The camera sources, the media-source cache and the property calls
// are classes of their own; the manager offers their operations under its name.

#include "CameraSources.h"
#include "EUHandle.h"
#include "MediaSourceCache.h"
#include "PropertyAccess.h"

#include <windows.h>
#include <vidcap.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// The camera's extension unit.
DEFINE_GUID(ZAZUVIVE_XU_GUID, 0x6131BC65, 0x3AE8, 0x4ABB, 0xA0, 0x27, 0x72, 0x97, 0x7A, 0x0C, 0x9E,
            0xFC);

class UVCExtensionUnitManager : public CameraSources,
                                public MediaSourceCache,
                                public PropertyAccess {
public:
    UVCExtensionUnitManager();
    virtual ~UVCExtensionUnitManager();
    UVCExtensionUnitManager(const UVCExtensionUnitManager&) = delete;
    UVCExtensionUnitManager& operator=(const UVCExtensionUnitManager&) = delete;

    // Records the camera among those this manager opened, whose media sources it shuts down at
    // its end.
    EUHandle* openEU(GUID xuGuid, std::string deviceId);

    // Body of the device-change thread.
    void monitorFunc(std::string className, std::string windowName);

private:
    std::vector<std::string> openedLinks;
    std::thread* monitorThread = nullptr;
    std::atomic<bool> stopMonitor{false};
};

// Class and window name of a manager's hidden notification window.
void makeUniqueWindowNames(std::string& className, std::string& windowName);
