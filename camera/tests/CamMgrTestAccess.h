#pragma once
// A camera manager on the WinUSB back end, and a look at its raw-face monitors.

#include <string>
#include <thread>

#include "ZazuVive2CamMgr.h"

struct ZazuVive2CamMgrTestAccess {
    static void useWinUsb(ZazuVive2CamMgr& manager) {
        manager.useWinUsb = true;
        delete manager.device;
        manager.device = manager.findSupportedDevice();
    }

    static size_t rawFaceMonitorCount(const ZazuVive2CamMgr& manager) {
        return manager.rawFaceMonitors.monitors.size();
    }

    static const std::thread* rawFaceThread(const ZazuVive2CamMgr& manager, const std::string& id) {
        const auto& monitors = manager.rawFaceMonitors.monitors;
        const auto found = monitors.find(id);
        return found == monitors.end() ? nullptr : found->second.thread;
    }
};
