// CreateFileW on device-interface paths and WinUSB transfers over the device host.

#include "winusb.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "device_host_internal.h"
#include "win32_handles.h"
#include "win_base.h"

namespace {

// The kernel object behind a CreateFileW handle: it carries the device reference, and the flag
// decides whether WinUsb_Initialize may open an interface on it.
class DeviceFile : public win32::KernelObject {
public:
    DeviceFile(devices::DeviceRef ref, bool winUsb) : ref(std::move(ref)), winUsb(winUsb) {}
    const devices::DeviceRef ref;
    const bool winUsb;  // the interface has the WinUSB driver
};

// The address of this heap record is the WINUSB_INTERFACE_HANDLE given to callers. It holds its
// own DeviceRef, taken from the file when the interface is initialized.
struct WinUsbInterface {
    devices::DeviceRef ref;
};

// Guards the set below: every lookup, insert and erase takes it.
std::mutex interfacesMutex;
// A handle is valid only while its pointer is in this set, so freed or unknown pointers are
// refused before they are dereferenced. The set is never deleted, which keeps it usable during
// static destruction.
std::set<WinUsbInterface*>& interfaces() {
    static auto* all = new std::set<WinUsbInterface*>();
    return *all;
}

// The ref is copied out under the lock, so callers use it after the mutex is released. Null or
// unregistered handles fail with ERROR_INVALID_HANDLE.
bool lookUp(WINUSB_INTERFACE_HANDLE handle, devices::DeviceRef* ref) {
    std::lock_guard<std::mutex> lock(interfacesMutex);
    auto* i = static_cast<WinUsbInterface*>(handle);
    if (!handle || !interfaces().count(i)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    *ref = i->ref;
    return true;
}

}  // namespace

// Only the name is used; access, sharing, creation and flags are ignored. The name goes to the
// device host as UTF-8.
HANDLE CreateFileW(LPCWSTR fileName, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    devices::DeviceRef ref;
    devices::Status status = win32::deviceHost().openUsb(win32::toUtf8(fileName), &ref);
    // generalFailure still yields a handle, but with winUsb false, so a later WinUsb_Initialize
    // fails with ERROR_NOT_SUPPORTED. Every other failure status becomes ERROR_FILE_NOT_FOUND.
    if (status != devices::Status::ok && status != devices::Status::generalFailure) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return win32::makeHandle(std::make_shared<DeviceFile>(ref, status == devices::Status::ok));
}

BOOL WinUsb_Initialize(HANDLE deviceHandle, PWINUSB_INTERFACE_HANDLE interfaceHandle) {
    auto file = win32::handleObjectAs<DeviceFile>(deviceHandle);
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!interfaceHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!file->winUsb) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The record is allocated before the lock is taken. Insertion happens under the lock, and only
    // then is the pointer handed out.
    auto* i = new WinUsbInterface{file->ref};
    std::lock_guard<std::mutex> lock(interfacesMutex);
    interfaces().insert(i);
    *interfaceHandle = i;
    return TRUE;
}

// Erase and delete happen under one lock, so a concurrent lookUp either finds the handle whole or
// not at all. A second free finds nothing to erase and returns ERROR_INVALID_HANDLE.
BOOL WinUsb_Free(WINUSB_INTERFACE_HANDLE interfaceHandle) {
    std::lock_guard<std::mutex> lock(interfacesMutex);
    auto* i = static_cast<WinUsbInterface*>(interfaceHandle);
    if (!interfaceHandle || interfaces().erase(i) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete i;
    return TRUE;
}

BOOL WinUsb_GetDescriptor(WINUSB_INTERFACE_HANDLE interfaceHandle, UCHAR descriptorType,
                          UCHAR index, USHORT languageId, PUCHAR buffer, ULONG bufferLength,
                          PULONG lengthTransferred) {
    devices::DeviceRef ref;
    if (!lookUp(interfaceHandle, &ref)) {
        return FALSE;
    }
    if (!buffer || !lengthTransferred) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    devices::UsbAnswer answer =
        win32::deviceHost().usbDescriptor(ref, descriptorType, index, languageId, bufferLength);
    if (answer.status != devices::Status::ok) {
        SetLastError(win32::win32Error(answer.status));
        return FALSE;
    }
    // The answer is clipped to the caller's buffer: if the host returns 18 bytes into a 9-byte
    // buffer, 9 are copied and reported.
    size_t n = std::min<size_t>(answer.data.size(), bufferLength);
    std::memcpy(buffer, answer.data.data(), n);
    *lengthTransferred = static_cast<ULONG>(n);
    return TRUE;
}

BOOL WinUsb_ControlTransfer(WINUSB_INTERFACE_HANDLE interfaceHandle, WINUSB_SETUP_PACKET setup,
                            PUCHAR buffer, ULONG bufferLength, PULONG lengthTransferred,
                            LPOVERLAPPED overlapped) {
    devices::DeviceRef ref;
    if (!lookUp(interfaceHandle, &ref)) {
        return FALSE;
    }
    // A data stage of Length bytes needs a buffer at least that long. With Length 0, a null buffer
    // is accepted.
    if (overlapped || (setup.Length > 0 && (!buffer || bufferLength < setup.Length))) {
        SetLastError(ERROR_INVALID_PARAMETER);  // only synchronous transfers are modelled
        return FALSE;
    }
    devices::UsbSetup s{setup.RequestType, setup.Request, setup.Value, setup.Index, setup.Length};
    // Bit 7 of the request type gives the direction: 0x80 (device to host) reads into buffer, and
    // 0x40 (host to device) sends from it.
    bool in = (setup.RequestType & 0x80) != 0;
    std::vector<uint8_t> out;
    if (!in && setup.Length > 0) {
        out.assign(buffer, buffer + setup.Length);
    }
    devices::UsbAnswer answer = win32::deviceHost().usbControl(ref, s, out);
    if (answer.status != devices::Status::ok) {
        SetLastError(win32::win32Error(answer.status));
        return FALSE;
    }
    // The copy is bounded by setup.Length, which was already checked to fit bufferLength.
    if (in) {
        std::memcpy(buffer, answer.data.data(), std::min<size_t>(answer.data.size(), setup.Length));
    }
    // Optional here. The count comes from the host's answer rather than from the size of the copy.
    if (lengthTransferred) {
        *lengthTransferred = answer.transferred;
    }
    return TRUE;
}
