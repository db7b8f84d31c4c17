#pragma once
// A camera manager on the WinUSB back end: what useWinUsb would give had the construction set it.

#include "ZazuVive2CamMgr.h"

struct ZazuVive2CamMgrTestAccess {
    static void useWinUsb(ZazuVive2CamMgr& manager) {
        manager.useWinUsb = true;
        delete manager.device;
        manager.device = manager.findSupportedDevice();
    }
};
