#pragma once
// The camera back end both programs use: vendor requests carried over the controls of the
// camera's UVC extension unit.

#include "B6Device.h"
#include "Logger.h"

class UVCInterface;

// Controls of the camera's extension unit, by selector.
enum : int {
    EU_CTRL_GET_SPI_READ = 8,
    EU_CTRL_GENERIC_7B_XFER = 9,
    EU_CTRL_GENERIC_256B_XFER = 10,
    EU_CTRL_GENERIC_263B_XFER = 11,
    EU_CTRL_GET_FPGA_LOADED = 12,
    EU_CTRL_GET_SYSTEM_PROGRAMMED = 13,
    EU_CTRL_LED_ON_OFF = 15,
    EU_CTRL_PRESET_PROP_ID = 16,
};

// bRequest, wValue, wIndex and wLength as the 7-byte header of a tunnelled request.
void fillControlHeader(uint8_t* header, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                       uint16_t wLength);

class UVCDevice : public B6Device {
public:
    // Takes ownership of the extension-unit access.
    explicit UVCDevice(UVCInterface* uvc);
    ~UVCDevice() override;
    UVCDevice(const UVCDevice&) = delete;
    UVCDevice& operator=(const UVCDevice&) = delete;

    bool isSupported() override;
    void setLogger(Logger* logger) override;
    void setLogLevel(int level) override;
    bool getZazuVive2DevPaths(std::vector<std::string>* paths) override;
    bool getBrokenZazuVive2DevPaths(std::vector<std::string>* paths) override;
    bool openZazuVive2Dev(std::string path) override;
    void closeZazuVive2Dev() override;
    void releaseZazuVive2Dev() override;
    bool reopenZazuVive2Dev() override;
    bool getDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) override;
    bool getStringDescriptor(uint8_t index, uint16_t languageId, char* buffer,
                             uint16_t size) override;
    bool sendUsbControlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                uint16_t wIndex, uint8_t* data, uint16_t wLength) override;

private:
    // False, logged under the operation's name, unless extension-unit access and an opened
    // device are there.
    bool isOpenFor(const char* operation);
    // The camera's identifiers; false, logged under the operation's name, when unreadable.
    bool readDeviceInfo(const char* operation, uint16_t* vid, uint16_t* pid,
                        std::string* serialNumber);
    bool sendDeviceToHost(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                          uint16_t wLength);
    bool sendTunnelled(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint8_t* data,
                       uint16_t wLength, DWORD waitMs);
    bool sendHeaderOnly(uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint16_t wLength);
    // The camera keeps one pending request header for every program that talks to it: a
    // header and its answer go as one under a mutex named after the opened camera.
    void openTunnelMutex();
    void closeTunnelMutex();
    bool takeTunnel(uint8_t bRequest);
    void giveTunnel();

    UVCInterface* uvc;
    std::string devicePath;
    bool opened = false;
    Logger* logger;
    Logger ownLogger{1};
    HANDLE tunnelMutex = nullptr;
};
