#pragma once
// The raw-face monitors of one camera manager: a thread per started camera that reads the face
// boxes of the camera's three image processors about once a second, each on a device back end
// of its own.

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "B6Device.h"
#include "Logger.h"

class OnIZRawFaceDataCallback;

class RawFaceMonitor {
public:
    // The only argument of a monitor thread; everything in it belongs to that monitor.
    struct RawFaceThreadArg {
        B6Device* device = nullptr;
        OnIZRawFaceDataCallback* callback = nullptr;
        std::atomic<bool> stop{false};
        char* devicePath = nullptr;
        bool useWinUsb = false;
    };

    struct RawFaceMonitorThread {
        std::thread* thread = nullptr;
        RawFaceThreadArg* arg = nullptr;
    };

    // `makeDevice` makes each monitor's own back end; the manager's `logger` takes the start and
    // stop texts, which name the manager's operations.
    RawFaceMonitor(Logger* logger, std::function<B6Device*()> makeDevice);
    ~RawFaceMonitor();
    RawFaceMonitor(const RawFaceMonitor&) = delete;
    RawFaceMonitor& operator=(const RawFaceMonitor&) = delete;

    bool start(std::string deviceId, OnIZRawFaceDataCallback* callback, bool useWinUsb);
    bool stop(std::string deviceId);
    void stopAll();

    static void rawFaceMonitorFunc(RawFaceThreadArg* arg);

private:
    friend struct ZazuVive2CamMgrTestAccess;

    std::map<std::string, RawFaceMonitorThread> monitors;
    Logger* logger;
    std::function<B6Device*()> makeDevice;
};
