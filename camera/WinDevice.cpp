/*
 * The WinUSB back end. It finds camera interfaces through SetupAPI, either by the camera's
 * interface class or by vendor and product fields in generic USB paths. It opens one path with
 * CreateFileW and WinUsb_Initialize, then sends descriptor requests and control transfers on the
 * resulting handle. The one open device lives in device, and devicePath keeps its path for
 * reopenZazuVive2Dev. Each transfer method logs and fails when nothing is open, and logging goes
 * to ownLogger unless setLogger supplies another logger.
 */
#include "WinDevice.h"

#include "WideText.h"

#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cwchar>
#include <cstring>
#include <new>

namespace {

// The camera's WinUSB device interface.
const GUID kCameraWinUsbInterface = {
    0x6131BC65, 0x3AE8, 0x4ABB, {0xA0, 0x27, 0x72, 0x97, 0x7A, 0x0C, 0x9E, 0xFC}};
// Generic USB devices.
const GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

const uint8_t kDeviceDescriptorType = 1;
const uint8_t kStringDescriptorType = 3;

// No hh length modifier: the C runtime of Windows does not know it.
#define GUID_FORMAT "{%08lX-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X}"
// Data1 is cast to unsigned long to match %08lX; the Data2 and Data3 shorts match %04hX, and the
// Data4 bytes are promoted to int for %02X.
#define GUID_ARGS(g)                                                                         \
    static_cast<unsigned long>((g).Data1), (g).Data2, (g).Data3, (g).Data4[0], (g).Data4[1], \
        (g).Data4[2], (g).Data4[3], (g).Data4[4], (g).Data4[5], (g).Data4[6], (g).Data4[7]

// Reads the thread's last Win32 error, so it must run before any other API call can change that
// error.
int lastErrorAsHresult() {
    return static_cast<int>(HRESULT_FROM_WIN32(GetLastError()));
}

// With -1 both calls count the NUL: "ab" gives length 3, and the resize to 2 drops the terminator.
// An empty wide string is returned when the measuring call fails.
std::wstring utf8ToWide(const std::string& text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

// Casting to unsigned char keeps std::tolower defined for bytes above 127.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

// logger starts at ownLogger and setLogger never sets it to null, so every log call has a target.
WinDevice::WinDevice() : logger(&ownLogger) {}

WinDevice::~WinDevice() {
    closeZazuVive2Dev();
}

bool WinDevice::isSupported() {
    return true;
}

void WinDevice::setLogger(Logger* newLogger) {
    // A null argument is ignored and the current logger stays in place.
    if (newLogger != nullptr) {
        logger = newLogger;
    }
}

void WinDevice::setLogLevel(int level) {
    logger->level = level;
}

bool WinDevice::getZazuVive2DevPaths(std::vector<std::string>* paths) {
    return getPathsByGUID(kCameraWinUsbInterface, paths);
}

// Returns true only when the enumeration ends normally with at least one path, so a class with no
// present interfaces gives false and an empty list. Every exit destroys the device info set.
bool WinDevice::getPathsByGUID(GUID guid, std::vector<std::string>* paths) {
    paths->clear();
    HDEVINFO set =
        SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        Logger::log(logger, 0,
                    "getPathsByGUID: invalid handled returned from SetupDiGetClassDevs - hr = %d, "
                    "Guid = " GUID_FORMAT "\n",
                    lastErrorAsHresult(), GUID_ARGS(guid));
        return false;
    }
    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof(interfaceData);
    // The loop ends when SetupDiEnumDeviceInterfaces fails. The last error, read after the loop,
    // tells a normal end from a real failure.
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &interfaceData);
         ++index) {
        DWORD required = 0;
        // The first call only measures, so it is expected to fail with ERROR_INSUFFICIENT_BUFFER
        // after filling required; any other error ends the whole search.
        if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required,
                                              nullptr) &&
            GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            int hr = lastErrorAsHresult();
            SetupDiDestroyDeviceInfoList(set);
            Logger::log(logger, 0,
                        "getPathsByGUID: SetupDiGetDeviceInterfaceDetail failed - hr = %d, Guid = "
                        "" GUID_FORMAT "\n",
                        hr, GUID_ARGS(guid));
            return false;
        }
        // Never less than the fixed part, whatever size was reported.
        required = std::max<DWORD>(required, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W));
        auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(LocalAlloc(LPTR, required));
        if (detail == nullptr) {
            SetupDiDestroyDeviceInfoList(set);
            Logger::log(logger, 0, "getPathsByGUID: out of memory error\n");
            return false;
        }
        // cbSize must be the size of the fixed structure, not the allocated size, or the second
        // call rejects the buffer.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, required, nullptr,
                                              nullptr)) {
            int hr = lastErrorAsHresult();
            LocalFree(detail);
            SetupDiDestroyDeviceInfoList(set);
            Logger::log(logger, 0,
                        "getPathsByGUID: SetupDiGetDeviceInterfaceDetail failed - hr = %d, Guid = "
                        "" GUID_FORMAT "\n",
                        hr, GUID_ARGS(guid));
            return false;
        }
        // The path ends with a NUL within the size the detail was given.
        const size_t pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
        // room counts WCHARs from DevicePath to the buffer's end, so wcsnlen cannot read past it.
        // For example, 100 bytes with the path at offset 4 gives 48.
        size_t room = required > pathOffset ? (required - pathOffset) / sizeof(WCHAR) : 0;
        paths->push_back(
            wideToNarrow(std::wstring(detail->DevicePath, wcsnlen(detail->DevicePath, room))));
        Logger::log(logger, 2, "getPathsByGUID: %d: DevicePath = %s\n",
                    static_cast<int>(paths->size()), paths->back().c_str());
        LocalFree(detail);
    }
    // Read at once, before SetupDiDestroyDeviceInfoList can change the last error.
    DWORD error = GetLastError();
    int hr = static_cast<int>(HRESULT_FROM_WIN32(error));
    SetupDiDestroyDeviceInfoList(set);
    if (error == ERROR_NO_MORE_ITEMS) {
        return !paths->empty();
    }
    Logger::log(logger, 0,
                "getPathsByGUID: SetupDiEnumDeviceInterfaces failed - hr = %d, Guid = " GUID_FORMAT
                "\n",
                hr, GUID_ARGS(guid));
    return false;
}

// Keeps generic USB interfaces whose path has vid_ and pid_ fields equal to the two fixed values,
// and returns true only if at least one matches. Comparing with lower-case literals works because
// getStringAfter returns lower case.
bool WinDevice::getBrokenZazuVive2DevPaths(std::vector<std::string>* paths) {
    std::vector<std::string> usbDevices;
    if (!getPathsByGUID(kUsbDeviceInterface, &usbDevices)) {
        Logger::log(logger, 0,
                    "getBrokenZazuVive2DevPaths: failed to get list of generic winusb devices\n");
        return false;
    }
    paths->clear();
    for (const std::string& path : usbDevices) {
        std::string vid;
        std::string pid;
        if (getStringAfter(path, "vid_", 4, &vid) && getStringAfter(path, "pid_", 4, &pid) &&
            vid == "04b4" && pid == "00f3") {
            paths->push_back(path);
        }
    }
    return !paths->empty();
}

// Example: "usb#VID_04B4&PID_00F3#x" with prefix "pid_" and count 4 gives "00f3". The size
// subtraction cannot wrap, because a found prefix lies wholly inside the text.
bool WinDevice::getStringAfter(std::string text, std::string prefix, int count, std::string* out) {
    const std::string lowerText = lowerCase(text);
    const std::string lowerPrefix = lowerCase(prefix);
    size_t position = lowerText.find(lowerPrefix);
    if (position == std::string::npos ||
        lowerText.size() - position - lowerPrefix.size() < static_cast<size_t>(count)) {
        Logger::log(logger, 2, "getStringAfter: no \"%s\" id in matching device %s\n",
                    prefix.c_str(), text.c_str());
        return false;
    }
    *out = lowerText.substr(position + lowerPrefix.size(), static_cast<size_t>(count));
    return true;
}

bool WinDevice::openZazuVive2Dev(std::string path) {
    if (path.empty()) {
        Logger::log(logger, 0, "openZazuVive2Dev: invalid devPath - empty string\n");
        return false;
    }
    // devicePath is cleared and any open device is closed first, so a failed open leaves no device
    // and no path for reopenZazuVive2Dev.
    devicePath.clear();
    if (device != nullptr) {
        closeZazuVive2Dev();
    }
    device = new (std::nothrow) DEVICE_DATA;
    if (device == nullptr) {
        Logger::log(logger, 0, "openZazuVive2Dev: unable to malloc DEVICE_DATA\n");
        return false;
    }
    // Both handles start out invalid, so closeZazuVive2Dev, which runs on every failure path,
    // frees only what was obtained.
    device->winUsbHandle = INVALID_HANDLE_VALUE;
    device->deviceHandle = INVALID_HANDLE_VALUE;
    // WinUSB needs a handle opened with FILE_FLAG_OVERLAPPED. The path is converted to UTF-16 for
    // CreateFileW.
    device->deviceHandle = CreateFileW(utf8ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (device->deviceHandle == INVALID_HANDLE_VALUE) {
        int hr = lastErrorAsHresult();
        closeZazuVive2Dev();
        Logger::log(logger, 0,
                    "openZazuVive2Dev: failed to create file for dev path %s - hr = %d\n",
                    path.c_str(), hr);
        return false;
    }
    WINUSB_INTERFACE_HANDLE winUsb = INVALID_HANDLE_VALUE;
    if (!WinUsb_Initialize(device->deviceHandle, &winUsb)) {
        int hr = lastErrorAsHresult();
        closeZazuVive2Dev();
        Logger::log(logger, 0,
                    "openZazuVive2Dev:  failed to initialize WinUsb for devPath %s - hr = %d\n",
                    path.c_str(), hr);
        return false;
    }
    device->winUsbHandle = winUsb;
    // devicePath is set only after both steps succeed.
    devicePath = path;
    return true;
}

// Does nothing when no device is open. devicePath is kept.
void WinDevice::closeZazuVive2Dev() {
    if (device == nullptr) {
        return;
    }
    if (device->deviceHandle != INVALID_HANDLE_VALUE) {
        CloseHandle(device->deviceHandle);
    }
    if (device->winUsbHandle != INVALID_HANDLE_VALUE) {
        WinUsb_Free(device->winUsbHandle);
    }
    delete device;
    device = nullptr;
}

void WinDevice::releaseZazuVive2Dev() {
    closeZazuVive2Dev();
}

// This works only while a device is still open: closeZazuVive2Dev frees device, so a reopen after
// a close returns false.
bool WinDevice::reopenZazuVive2Dev() {
    if (device == nullptr || devicePath.empty()) {
        Logger::log(logger, 0,
                    "reopenZazuVive2Dev: no device opened before - device = %p, dev path = %p\n",
                    static_cast<void*>(device), static_cast<const void*>(devicePath.c_str()));
        return false;
    }
    closeZazuVive2Dev();
    Logger::log(logger, 1, "reopenZazuVive2Dev: reopenning dev %s\n", devicePath.c_str());
    // openZazuVive2Dev clears devicePath on entry, so the path is passed from a separate copy.
    std::string path = devicePath;
    return openZazuVive2Dev(path);
}

// A USB device descriptor is 18 bytes, so descriptor must hold 18 bytes. Receiving any other count
// is treated as failure.
bool WinDevice::getDeviceDescriptor(USB_DEVICE_DESCRIPTOR* descriptor) {
    if (device == nullptr) {
        Logger::log(logger, 0, "getDeviceDescriptor: no device opened yet\n");
        return false;
    }
    if (device->winUsbHandle == INVALID_HANDLE_VALUE) {
        Logger::log(logger, 0, "getDeviceDescriptor: invalied WinUsb handle\n");
        return false;
    }
    ULONG received = 0;
    BOOL ok = WinUsb_GetDescriptor(device->winUsbHandle, kDeviceDescriptorType, 0, 0,
                                   reinterpret_cast<PUCHAR>(descriptor), 18, &received);
    if (!ok || received != 18) {
        Logger::log(logger, 0,
                    "getDeviceDescriptor: getDeviceDescritor failed - hr = %d, lengthReceived "
                    "%d\n",
                    lastErrorAsHresult(), static_cast<int>(received));
        return false;
    }
    return true;
}

bool WinDevice::getStringDescriptor(uint8_t index, uint16_t languageId, char* buffer,
                                    uint16_t size) {
    if (device == nullptr) {
        Logger::log(logger, 0, "getStringDescriptor: no device opened yet\n");
        return false;
    }
    if (device->winUsbHandle == INVALID_HANDLE_VALUE) {
        Logger::log(logger, 0,
                    "getStringDescriptor: getStringDescriptor failed - invalid WinUsb handle\n");
        return false;
    }
    // 255 bytes is the largest descriptor that a one-byte bLength can describe.
    UCHAR raw[255] = {};
    ULONG received = 0;
    if (!WinUsb_GetDescriptor(device->winUsbHandle, kStringDescriptorType, index, languageId, raw,
                              sizeof(raw), &received)) {
        Logger::log(logger, 0,
                    "getStringDescriptor: getStringDescriptor failed - WinUsb_GetDescriptor() "
                    "failed\n");
        return false;
    }
    // raw[0] is bLength, which counts the two header bytes; the UTF-16LE text follows them.
    int length = raw[0];
    if (length < 2) {
        Logger::log(logger, 0,
                    "getStringDescriptor: getStringDescriptor failed - invalid string size %d \n",
                    length);
        return false;
    }
    // Example: bLength 10 gives 4 characters, so size must be at least 5 to leave room for the
    // terminator. Only the low byte of each UTF-16 unit is kept.
    int characters = (length - 2) / 2;
    if (characters >= size || size == 0) {
        Logger::log(logger, 0,
                    "getStringDescriptor: getStringDescriptor failed - buffer size %d less than "
                    "string size %d \n",
                    size, characters);
        return false;
    }
    for (int i = 0; i < characters; ++i) {
        buffer[i] = static_cast<char>(raw[2 + 2 * i]);
    }
    buffer[characters] = '\0';
    return true;
}

// data must hold wLength bytes, and bit 7 of bmRequestType sets the transfer's direction.
bool WinDevice::sendUsbControlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                       uint16_t wIndex, uint8_t* data, uint16_t wLength) {
    if (device == nullptr) {
        Logger::log(logger, 0, "sendUsbControlTransfer: no device opened yet\n");
        return false;
    }
    if (device->winUsbHandle == INVALID_HANDLE_VALUE) {
        Logger::log(logger, 0,
                    "sendUsbControlTransfer: sendUsbControlTransfer failed - invalid Winusb "
                    "handle\n");
        return false;
    }
    WINUSB_SETUP_PACKET setup;
    setup.RequestType = bmRequestType;
    setup.Request = bRequest;
    setup.Value = wValue;
    setup.Index = wIndex;
    setup.Length = wLength;
    ULONG transferred = 0;
    // With no OVERLAPPED structure the transfer runs synchronously and returns when it is done.
    if (!WinUsb_ControlTransfer(device->winUsbHandle, setup, data, wLength, &transferred,
                                nullptr)) {
        Logger::log(logger, 0,
                    "sendUsbControlTransfer:  sendUsbControlTransfer failed - "
                    "WinUsb_ControlTransfer() failed at %d\n",
                    static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}
