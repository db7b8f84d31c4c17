#pragma once
// A ZazuVive camera seen as a USB device: device paths, open and close, descriptors and vendor
// control transfers. UVCDevice tunnels the requests through the UVC extension unit, WinDevice
// sends them as real USB control transfers.
//
// A back end is used by one thread at a time and holds no lock: the camera manager owns one for
// its caller's thread, and every raw-face monitor owns one of its own. Every exchange with the
// camera is bracketed by openZazuVive2Dev and closeZazuVive2Dev. No operation throws; failures
// are a false result and, where the back end has one, a message through its Logger.

#include <windows.h>
#include <winusb.h>

#include <cstdint>
#include <string>
#include <vector>

class Logger;

class B6Device {
public:
    // Closes an open device and releases what the back end owns (UVCDevice: its UVCInterface).
    // The owner deletes it: the manager its own back end, the monitor stop the monitor's.
    virtual ~B6Device() = default;

    // Asked once, right after the manager made the back end; on false the manager deletes it
    // and tries the next operating system's back end.
    virtual bool isSupported() = 0;

    // Messages go through `logger` from then on (not owned; it must outlive the back end); a
    // null logger is ignored. The system never calls it: each back end has a logger of its own.
    virtual void setLogger(Logger* logger) = 0;
    // The level of the logger in use: 0 errors, 1 information, 2 debug.
    virtual void setLogLevel(int level) = 0;

    // The paths of the attached cameras, for enumerateDevices and openZazuVive2Dev. `paths` is
    // emptied first and filled in the back end's order; false when the listing failed or found
    // nothing.
    virtual bool getZazuVive2DevPaths(std::vector<std::string>* paths) = 0;
    // Devices the back end knows to be broken (WinUSB: generic USB devices 04b4:00f3); UVCDevice
    // knows none and answers false with `paths` emptied. The system never calls it.
    virtual bool getBrokenZazuVive2DevPaths(std::vector<std::string>* paths) = 0;

    // Opens the camera at a listed path, closing any open one first; called before every group
    // of exchanges (camera information, each set-up request, each monitor cycle). On false the
    // device is closed; UVCDevice keeps the path it last opened, WinDevice forgets it.
    virtual bool openZazuVive2Dev(std::string path) = 0;
    // Ends the exchanges; closing a closed device does nothing. UVCDevice keeps the camera's
    // media source up for the next open.
    virtual void closeZazuVive2Dev() = 0;
    // Closes like closeZazuVive2Dev; UVCDevice also shuts the camera's media source down. The
    // system never calls it.
    virtual void releaseZazuVive2Dev() = 0;
    // Closes and opens the remembered path again; false when there is none (WinDevice: also
    // when the device is closed). The system never calls it.
    virtual bool reopenZazuVive2Dev() = 0;

    // The standard 18-byte USB device descriptor of the open camera, into the caller's record.
    // False when no device is open or the read failed (WinDevice: also when fewer than 18 bytes
    // came); the record is then not to be used.
    virtual bool getDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) = 0;
    // The string of descriptor `index` as NUL-terminated 8-bit text in the caller's buffer of
    // `size` bytes, not as a raw USB string descriptor. UVCDevice has only the serial number
    // (index 3, at most 12 characters, size at least 13); WinDevice fails when the text and
    // its NUL do not fit, or when the descriptor's bLength is below 2.
    virtual bool getStringDescriptor(uint8_t index, uint16_t languageId, char* buffer,
                                     uint16_t size) = 0;
    // One vendor request to the open camera: `data` is the caller's buffer of wLength bytes,
    // sent for a host-to-device request (bmRequestType 0x5F), filled on success for a
    // device-to-host one (0xDF). False when the exchange failed (UVCDevice: also for another
    // request type or a wLength outside 1 to 256); the device stays open and the caller closes
    // it.
    virtual bool sendUsbControlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                        uint16_t wIndex, uint8_t* data, uint16_t wLength) = 0;
};
