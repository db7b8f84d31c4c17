/*
 * Declares the adapter that exposes one camera's extension unit through UVCInterface. The forward
 * declarations let this header name the handle and manager types without including their headers.
 */
#pragma once
// UVCInterface over the extension-unit manager: one open extension-unit handle at a time.

#include "UVCInterface.h"

struct EUHandle;
class UVCExtensionUnitManager;

class WinUVCMgr : public UVCInterface {
public:
    // Takes ownership of the manager.
    explicit WinUVCMgr(UVCExtensionUnitManager* manager);
    ~WinUVCMgr() override;
    WinUVCMgr(const WinUVCMgr&) = delete;
    WinUVCMgr& operator=(const WinUVCMgr&) = delete;

    bool enumerateDevices(std::vector<std::string>* ids) override;
    bool open(std::string deviceId) override;
    void close() override;
    void closeAndShutDown() override;
    bool getZazuViveDeviceInfo(uint16_t* vid, uint16_t* pid, std::string* serialNumber,
                               std::string* friendlyName) override;
    bool getProperty(int selector, uint8_t* buffer, int size) override;
    bool setProperty(int selector, uint8_t* buffer, int size) override;

private:
    // nullptr while no camera is open; the info and property calls return false in that state.
    EUHandle* handle = nullptr;
    UVCExtensionUnitManager* manager;
};
