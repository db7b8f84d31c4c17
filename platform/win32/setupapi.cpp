// SetupAPI over the device host: a device information set is a snapshot of the devices taken
// when it is made (or opened into it), as on Windows.

#include "setupapi.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "devpkey.h"
#include "device_host_internal.h"
#include "win32_device_test_controls.h"
#include "win_base.h"

namespace {

// A copy of device records from the device host; SP_DEVINFO_DATA.Reserved and interface keys are
// indices into devices, which is only ever appended to, so issued indices keep pointing at the
// same record.
struct DeviceInfoSet {
    std::vector<devices::DeviceInfo> devices;
    // Set from DIGCF_PRESENT; SetupDiEnumDeviceInterfaces then skips interfaces whose present flag
    // is false.
    bool presentOnly = false;  // interfaces of removed devices are not listed
};

// Guards liveSets and the contents of every set.
std::mutex setsMutex;
// Every set handed out and not yet destroyed; setOf accepts a handle only if its pointer is in
// here and fails with ERROR_INVALID_HANDLE otherwise.
std::set<DeviceInfoSet*>& liveSets() {
    static auto* sets = new std::set<DeviceInfoSet*>();
    return *sets;
}

// The set behind a handle, or null (with the error set). Callers hold setsMutex.
DeviceInfoSet* setOf(HDEVINFO handle) {
    auto* set = static_cast<DeviceInfoSet*>(handle);
    if (!handle || handle == INVALID_HANDLE_VALUE || !liveSets().count(set)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return set;
}

// Takes ownership: the raw pointer becomes the HDEVINFO and is freed only by
// SetupDiDestroyDeviceInfoList.
HDEVINFO makeSet(std::unique_ptr<DeviceInfoSet> set) {
    std::lock_guard<std::mutex> lock(setsMutex);
    DeviceInfoSet* raw = set.release();
    liveSets().insert(raw);
    return raw;
}

// The part of an instance id before the first backslash; e.g. "USB\A\B" gives "USB", and an id
// with no backslash comes back whole because find returns npos.
std::string enumeratorOf(const std::string& instanceId) {
    return instanceId.substr(0, instanceId.find('\\'));
}

// Interfaces of the set, addressed as (device << 16 | interface) + 1 in Reserved.
ULONG_PTR interfaceKey(size_t device, size_t interface) {
    // Example: device 2, interface 5 gives (0x20000 | 5) + 1 = 0x20006; the +1 keeps 0 free for a
    // structure never filled in, which interfaceOf rejects.
    return ((device << 16) | interface) + 1;
}

const devices::InterfaceInfo* interfaceOf(DeviceInfoSet* set, const SP_DEVICE_INTERFACE_DATA* data,
                                          size_t* device) {
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Inverse of interfaceKey: 0x20006 - 1 = 0x20005 splits into device 2 and interface 5.
    size_t d = (data->Reserved - 1) >> 16, i = (data->Reserved - 1) & 0xFFFF;
    if (d >= set->devices.size() || i >= set->devices[d].interfaces.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *device = d;
    return &set->devices[d].interfaces[i];
}

// Resolves an SP_DEVINFO_DATA filled by fillDeviceInfo: Reserved holds index + 1, so 0 or a value
// past the end of the set is rejected.
const devices::DeviceInfo* deviceOf(DeviceInfoSet* set, const SP_DEVINFO_DATA* info) {
    if (!info || info->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    if (info->Reserved == 0 || info->Reserved > set->devices.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &set->devices[info->Reserved - 1];
}

// ClassGuid stays zero because setup classes are not modelled; DevInst and Reserved both carry
// index + 1.
void fillDeviceInfo(SP_DEVINFO_DATA* info, size_t index) {
    info->ClassGuid = GUID{};
    info->DevInst = static_cast<DEVINST>(index + 1);
    info->Reserved = index + 1;
}

// Copies text with its terminator into a caller's buffer of `bytes` bytes.
BOOL copyText(const std::string& text, PBYTE buffer, DWORD bytes, PDWORD required) {
    std::wstring wide = win32::fromUtf8(text);
    // Bytes for the UTF-16 text plus terminator: a three-character string needs 4 * sizeof(WCHAR).
    DWORD needed = static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR));
    // Written even when the buffer is too small, so a caller can first pass a null buffer to learn
    // the size.
    if (required) {
        *required = needed;
    }
    if (!buffer || bytes < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, wide.c_str(), needed);
    return TRUE;
}

}  // namespace

// Builds a new set from one listing of the device host. With DIGCF_DEVICEINTERFACE a device is
// kept when at least one interface matches the class (any class under DIGCF_ALLCLASSES) and, under
// DIGCF_PRESENT, is present; without it the enumerator is matched against the instance id's
// prefix.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND, DWORD flags) {
    bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
    bool interfaces = (flags & DIGCF_DEVICEINTERFACE) != 0;
    bool present = (flags & DIGCF_PRESENT) != 0;
    // A class GUID is required unless all classes are asked for.
    if (!classGuid && !allClasses) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string filter = enumerator ? win32::toUtf8(enumerator) : std::string();
    auto set = std::make_unique<DeviceInfoSet>();
    set->presentOnly = present;
    for (auto& d : win32::deviceHost().listDevices()) {
        if (present && !d.present) {
            continue;
        }
        if (interfaces) {
            // The enumerator names one device instance here.
            if (!filter.empty() && !devices::equalsIgnoringCase(filter, d.instanceId)) {
                continue;
            }
            // Becomes true once any interface passes both the class test and, under DIGCF_PRESENT,
            // the present test.
            bool has = false;
            for (auto& i : d.interfaces) {
                has = has || ((allClasses || win32::toGuid(i.classGuid) == *classGuid) &&
                              (!present || i.present));
            }
            if (!has) {
                continue;
            }
        } else {
            if (!filter.empty() &&
                !devices::equalsIgnoringCase(filter, enumeratorOf(d.instanceId))) {
                continue;
            }
            if (!allClasses) {
                continue;  // setup classes are not modelled: no device belongs to one
            }
        }
        // The whole device record is copied, including interfaces that did not match;
        // SetupDiEnumDeviceInterfaces filters them again by class.
        set->devices.push_back(d);
    }
    return makeSet(std::move(set));
}

// An empty set, filled only by SetupDiOpenDeviceInterfaceW; presentOnly stays false, and the class
// and window are ignored.
HDEVINFO SetupDiCreateDeviceInfoList(const GUID*, HWND) {
    return makeSet(std::make_unique<DeviceInfoSet>());
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
    std::lock_guard<std::mutex> lock(setsMutex);
    DeviceInfoSet* set = setOf(handle);
    if (!set) {
        return FALSE;
    }
    liveSets().erase(set);
    delete set;
    return TRUE;
}

// The index is a position in the set; callers count up from 0 until ERROR_NO_MORE_ITEMS.
BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD index, PSP_DEVINFO_DATA info) {
    std::lock_guard<std::mutex> lock(setsMutex);
    DeviceInfoSet* set = setOf(handle);
    if (!set) {
        return FALSE;
    }
    if (!info || info->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (index >= set->devices.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    fillDeviceInfo(info, index);
    return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA info, const GUID* classGuid,
                                 DWORD index, PSP_DEVICE_INTERFACE_DATA data) {
    std::lock_guard<std::mutex> lock(setsMutex);
    DeviceInfoSet* set = setOf(handle);
    if (!set) {
        return FALSE;
    }
    if (!classGuid || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // SIZE_MAX walks every device; a given info limits the walk to that one device.
    size_t only = SIZE_MAX;
    if (info) {
        if (!deviceOf(set, info)) {
            return FALSE;
        }
        only = info->Reserved - 1;
    }
    // Counts matches across devices in set order, so the index selects the Nth match overall: with
    // two matches on device 0 and one on device 1, index 2 is device 1's match.
    DWORD seen = 0;
    for (size_t d = 0; d < set->devices.size(); ++d) {
        if (only != SIZE_MAX && d != only) {
            continue;
        }
        auto& list = set->devices[d].interfaces;
        for (size_t i = 0; i < list.size(); ++i) {
            if (win32::toGuid(list[i].classGuid) != *classGuid ||
                (set->presentOnly && !list[i].present)) {
                continue;
            }
            if (seen++ == index) {
                data->InterfaceClassGuid = *classGuid;
                // Taken from the present flag copied into the set, not from the device's current
                // state.
                data->Flags = list[i].present ? SPINT_ACTIVE : SPINT_REMOVED;
                data->Reserved = interfaceKey(d, i);
                return TRUE;
            }
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                      PDWORD requiredSize, PSP_DEVINFO_DATA info) {
    std::lock_guard<std::mutex> lock(setsMutex);
    DeviceInfoSet* set = setOf(handle);
    size_t device = 0;
    // Both the handle and the interface data must resolve; whichever lookup fails has already set
    // the error.
    const devices::InterfaceInfo* interface = set ? interfaceOf(set, data, &device) : nullptr;
    if (!interface) {
        return FALSE;
    }
    std::wstring path = win32::fromUtf8(interface->path);
    // The header up to DevicePath plus the path and its terminator in WCHARs.
    DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) +
                                      (path.size() + 1) * sizeof(WCHAR));
    // requiredSize and info are filled before the buffer checks, so a size query with a null
    // detail still receives them.
    if (requiredSize) {
        *requiredSize = needed;
    }
    if (info) {
        if (info->cbSize != sizeof(SP_DEVINFO_DATA)) {
            SetLastError(ERROR_INVALID_USER_BUFFER);
            return FALSE;
        }
        fillDeviceInfo(info, device);
    }
    if (!detail) {
        // A null detail with size 0 is a size query and reports ERROR_INSUFFICIENT_BUFFER; a null
        // detail with a nonzero size is treated as a bad buffer.
        SetLastError(detailSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (detailSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

// Finds the path, ignoring case, in a fresh listing, appends the owning device to the set unless
// an entry with the same instance id is already there, and returns a key addressing that entry.
BOOL SetupDiOpenDeviceInterfaceW(HDEVINFO handle, PCWSTR devicePath, DWORD,
                                 PSP_DEVICE_INTERFACE_DATA data) {
    if (!devicePath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (data && data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    std::string path = win32::toUtf8(devicePath);
    // Listed before taking setsMutex, so the device host is called without the lock held.
    std::vector<devices::DeviceInfo> all = win32::deviceHost().listDevices();
    std::lock_guard<std::mutex> lock(setsMutex);
    DeviceInfoSet* set = setOf(handle);
    if (!set) {
        return FALSE;
    }
    for (auto& d : all) {
        for (size_t i = 0; i < d.interfaces.size(); ++i) {
            if (!devices::equalsIgnoringCase(d.interfaces[i].path, path)) {
                continue;
            }
            size_t index = set->devices.size();
            // The last matching entry wins; when none matches, index stays at size(), which is
            // exactly where the device is appended next.
            for (size_t k = 0; k < set->devices.size(); ++k) {
                if (devices::equalsIgnoringCase(set->devices[k].instanceId, d.instanceId)) {
                    index = k;
                }
            }
            if (index == set->devices.size()) {
                set->devices.push_back(d);
            }
            if (data) {
                data->InterfaceClassGuid = win32::toGuid(d.interfaces[i].classGuid);
                data->Flags = d.interfaces[i].present ? SPINT_ACTIVE : SPINT_REMOVED;
                // The key uses the set's device index, so interfaceOf resolves it against the
                // set's copy of the device.
                data->Reserved = interfaceKey(index, i);
            }
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_SUCH_DEVICE_INTERFACE);
    return FALSE;
}

// requiredSize here counts WCHARs including the terminator, not bytes: a ten-character id gives
// 11.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO handle, PSP_DEVINFO_DATA info, PWSTR instanceId,
                                 DWORD instanceIdSize, PDWORD requiredSize) {
    std::lock_guard<std::mutex> lock(setsMutex);
    DeviceInfoSet* set = setOf(handle);
    const devices::DeviceInfo* d = set ? deviceOf(set, info) : nullptr;
    if (!d) {
        return FALSE;
    }
    std::wstring id = win32::fromUtf8(d->instanceId);
    if (requiredSize) {
        *requiredSize = static_cast<DWORD>(id.size() + 1);
    }
    if (!instanceId || instanceIdSize < id.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(instanceId, id.c_str(), (id.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, PSP_DEVINFO_DATA info, DWORD property,
                                       PDWORD type, PBYTE buffer, DWORD bufferSize,
                                       PDWORD requiredSize) {
    std::lock_guard<std::mutex> lock(setsMutex);
    DeviceInfoSet* set = setOf(handle);
    const devices::DeviceInfo* d = set ? deviceOf(set, info) : nullptr;
    if (!d) {
        return FALSE;
    }
    // Only the friendly name and the description carry values; other property codes up to 0x25
    // leave value null and fail with ERROR_INVALID_DATA, higher ones with
    // ERROR_INVALID_REG_PROPERTY.
    const std::string* value = nullptr;
    if (property == SPDRP_FRIENDLYNAME) {
        value = &d->friendlyName;
    } else if (property == SPDRP_DEVICEDESC) {
        value = &d->description;
    } else if (property > 0x25) {
        SetLastError(ERROR_INVALID_REG_PROPERTY);
        return FALSE;
    }
    // An empty string counts as unset, the same as an unsupported property.
    if (!value || value->empty()) {
        SetLastError(ERROR_INVALID_DATA);  // the device has no such property
        return FALSE;
    }
    if (type) {
        *type = REG_SZ;
    }
    return copyText(*value, buffer, bufferSize, requiredSize);
}

BOOL SetupDiGetDevicePropertyW(HDEVINFO handle, PSP_DEVINFO_DATA info, const DEVPROPKEY* key,
                               DEVPROPTYPE* type, PBYTE buffer, DWORD bufferSize,
                               PDWORD requiredSize, DWORD flags) {
    std::lock_guard<std::mutex> lock(setsMutex);
    DeviceInfoSet* set = setOf(handle);
    const devices::DeviceInfo* d = set ? deviceOf(set, info) : nullptr;
    if (!d) {
        return FALSE;
    }
    // No flags are supported; any nonzero value fails before the key and type are looked at.
    if (flags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    if (!key || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only DEVPKEY_Device_Parent is answered, with the parent's instance id; a device without a
    // parent gives ERROR_NOT_FOUND.
    if (!(*key == DEVPKEY_Device_Parent) || d->parentId.empty()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    *type = DEVPROP_TYPE_STRING;
    return copyText(d->parentId, buffer, bufferSize, requiredSize);
}

namespace win32test {

// Sets created and not yet destroyed, so a test can check that every handle was released.
int openDeviceInfoSets() {
    std::lock_guard<std::mutex> lock(setsMutex);
    return static_cast<int>(liveSets().size());
}

}  // namespace win32test
