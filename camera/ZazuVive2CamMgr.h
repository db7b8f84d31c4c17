#pragma once
// The camera manager: picks a device back end, lists cameras, reads their identity and versions,
// sends the people-count set-up requests and runs one raw-face monitor thread per started camera.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "B6Device.h"
#include "Logger.h"
#include "RawFaceMonitor.h"

class OnIZRawFaceDataCallback;

// What getZazuVive2Info reads about one camera.
struct ZazuVive2Info {
    uint16_t vid = 0xFFFF;
    uint16_t pid = 0xFFFF;
    uint16_t bcdUSB = 0xFFFF;
    uint32_t versions[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::string serialNumber = "FFFF";
    bool versionsRead = false;
    bool systemLoaded = false;
};

// Lookup tables keyed by "vid:pid" in lower-case hexadecimal ("%04x:%04x").
extern const std::map<std::string, std::string> vidPidToGeneration;
extern const std::map<std::string, std::string> vidPidToInterfaceName;
extern const std::map<std::string, std::string> codeToVidPid;
extern const std::map<std::string, std::string> vidPidToProductName;

class ZazuVive2CamMgr {
public:
    using RawFaceThreadArg = RawFaceMonitor::RawFaceThreadArg;
    using RawFaceMonitorThread = RawFaceMonitor::RawFaceMonitorThread;

    // Region-of-interest monitors: the map exists, nothing ever adds to it.
    struct RoiMonitorThread {
        std::thread* thread = nullptr;
        std::atomic<bool>* stop = nullptr;
    };

    // Throws std::runtime_error "Unsupported OS\n" or "Failed to create XU mgr".
    ZazuVive2CamMgr();
    virtual ~ZazuVive2CamMgr();
    ZazuVive2CamMgr(const ZazuVive2CamMgr&) = delete;
    ZazuVive2CamMgr& operator=(const ZazuVive2CamMgr&) = delete;

    bool enumerateDevices(std::vector<std::string>& deviceIds);
    bool getZazuVive2Info(std::string deviceId, ZazuVive2Info* info);

    static std::string formatVersion(uint32_t version);
    bool getVersion(std::string text, uint32_t* version);
    static std::string getCameraGeneration(uint16_t vid, uint16_t pid);

    B6Device* findSupportedDevice();
    B6Device* createDevice(std::string osName);
    std::vector<std::string> getSupportedOSList();

    bool setFDSen(std::string deviceId, uint16_t value);
    bool setFaceBoxInVideo(std::string deviceId);

    bool startZazuViveIZRawFaceMonitorThread(std::string deviceId,
                                             OnIZRawFaceDataCallback* callback);
    bool stopZazuViveIZRawFaceMonitorThread(std::string deviceId);
    bool stopP2sIZROIMonitorThread(std::string deviceId);

    static void rawFaceMonitorFunc(RawFaceThreadArg* arg) {
        RawFaceMonitor::rawFaceMonitorFunc(arg);
    }

private:
    // Lets tests run a manager on the WinUSB back end, which the programs never choose.
    friend struct ZazuVive2CamMgrTestAccess;

    bool isSystemLoaded();
    bool getDescriptorInfo(ZazuVive2Info* info);
    void readVersions(ZazuVive2Info* info);

    std::map<std::string, RoiMonitorThread> roiMonitors;
    B6Device* device = nullptr;
    Logger logger{1};
    bool useWinUsb = false;
    RawFaceMonitor rawFaceMonitors{&logger, [this] { return findSupportedDevice(); }};
};
