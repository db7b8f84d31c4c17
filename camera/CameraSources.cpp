/*
 * Turns the system's video-capture sources into camera identifiers. Each source is enumerated as
 * an activation object and kept only when its symbolic link carries the vendor id and one of the
 * listed product ids. It is then named by its friendly name plus the serial number read from its
 * parent device's instance identifier. enumerateSources hands out an array that the caller frees
 * with freeActivates. getDeviceId is the filter used both when listing and when
 * findSourceByDeviceId looks a source up again. Every failure returns false, most after a line of
 * text output.
 */
#include "CameraSources.h"

#include "WideText.h"
#include "TextOut.h"

#include <setupapi.h>
#include <devpkey.h>

#include <cstdlib>
#include <locale>

namespace {

// Compared with lower-cased text, since getIdAfter lowers what it extracts; the same holds for the
// product ids below.
const char kZazuViveVendorId[] = "2b93";
const char* const kZazuViveProductIds[] = {"0002", "8002", "c002", "d002", "0003",
                                           "8003", "4003", "6003", "e002"};

// Exact match only; the four characters that getVidPid extracts are already lower case, so "C002"
// cannot occur.
bool isZazuViveProductId(const std::string& pid) {
    for (const char* known : kZazuViveProductIds) {
        if (pid == known) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Sources that are not recognised cameras fail getDeviceId and are skipped; duplicate identifiers
// are kept. Returns false both when enumeration fails and when no camera was found, and ids is
// then left empty.
bool CameraSources::enumerateDevices(std::vector<std::string>& ids) {
    ids.clear();
    IMFActivate** sources = nullptr;
    UINT32 count = 0;
    if (!enumerateSources(&sources, &count)) {
        return false;
    }
    for (UINT32 i = 0; i < count; ++i) {
        std::string id;
        if (getDeviceId(sources[i], id)) {
            ids.push_back(id);
        }
    }
    freeActivates(sources, count);
    return !ids.empty();
}

// On true the caller owns the array and every object in it and must pass both to freeActivates; on
// false there is nothing to free.
bool CameraSources::enumerateSources(IMFActivate*** sources, UINT32* count) {
    *sources = nullptr;
    *count = 0;
    IMFAttributes* attributes = nullptr;
    if (FAILED(MFCreateAttributes(&attributes, 1))) {
        printText("MFCreateAttributes failed\n");
        return false;
    }
    if (FAILED(attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE,
                                   MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID))) {
        printText("SetGUID() failed\n");
        attributes->Release();
        return false;
    }
    if (FAILED(MFEnumDeviceSources(attributes, sources, count))) {
        printText("MFEnumDeviceSources() failed\n");
        attributes->Release();
        return false;
    }
    attributes->Release();
    if (*count == 0) {
        // Nothing to hand out; an empty array is given back here.
        CoTaskMemFree(*sources);
        *sources = nullptr;
        return false;
    }
    return true;
}

// Releases each object and then the array itself; a null array is allowed, and null entries are
// skipped.
void CameraSources::freeActivates(IMFActivate** sources, UINT32 count) {
    if (sources == nullptr) {
        return;
    }
    for (UINT32 i = 0; i < count; ++i) {
        if (sources[i] != nullptr) {
            sources[i]->Release();
            sources[i] = nullptr;
        }
    }
    CoTaskMemFree(sources);
}

// Returns the first source whose identifier matches exactly; index is written only on a match, and
// the array stays the caller's.
bool CameraSources::findSourceByDeviceId(IMFActivate** sources, UINT32 count, std::string deviceId,
                                         UINT32* index) {
    for (UINT32 i = 0; i < count; ++i) {
        std::string id;
        if (getDeviceId(sources[i], id) && id == deviceId) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Example: friendly name "Cam" and serial "S1" give "Cam__S1". deviceId is left as it was when the
// source is not a recognised camera.
bool CameraSources::getDeviceId(IMFActivate* source, std::string& deviceId) {
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string friendlyName;
    std::string serialNumber;
    if (!getZazuViveNameAndSerial(source, &vid, &pid, friendlyName, serialNumber)) {
        return false;
    }
    deviceId = friendlyName + "__" + serialNumber;
    return true;
}

bool getZazuViveNameAndSerial(IMFActivate* source, uint16_t* vid, uint16_t* pid,
                              std::string& friendlyName, std::string& serialNumber) {
    // Cleared first so that a failure leaves no stale text behind; vid and pid are written only
    // after both id checks have passed.
    friendlyName.clear();
    serialNumber.clear();
    if (source == nullptr) {
        printText("getZazuViveNameAndSerial: invalid device pointer\n");
        return false;
    }
    LPWSTR name = nullptr;
    UINT32 nameLength = 0;
    if (FAILED(
            source->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME, &name, &nameLength)) ||
        name == nullptr) {
        printText("getZazuViveNameAndSerial: GetAllocatedString failed\n");
        return false;
    }
    friendlyName = wideToNarrow(std::wstring(name, nameLength));
    CoTaskMemFree(name);

    std::string vidText;
    std::string pidText;
    if (!getVidPid(getSymbolicLink(source), vidText, pidText)) {
        return false;
    }
    // Other vendors' devices are rejected silently; only a known vendor with an unknown product id
    // is reported.
    if (vidText != kZazuViveVendorId) {
        return false;
    }
    // Example: pid text "8003" passes and is then parsed as hexadecimal into 0x8003.
    if (!isZazuViveProductId(pidText)) {
        printText("Viriv vendor id %s with invalid pid %s\n", vidText.c_str(), pidText.c_str());
        return false;
    }
    *vid = static_cast<uint16_t>(std::strtoul(vidText.c_str(), nullptr, 16));
    *pid = static_cast<uint16_t>(std::strtoul(pidText.c_str(), nullptr, 16));
    if (!getSerialNumber(source, serialNumber)) {
        printText("failed to get serial number for ZazuVive device\n");
        return false;
    }
    return true;
}

bool getSerialNumber(IMFActivate* source, std::string& serialNumber) {
    serialNumber.clear();
    // The list starts empty; opening the interface below adds the camera's device to it, and every
    // exit after this point destroys it.
    HDEVINFO list = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (list == INVALID_HANDLE_VALUE) {
        printText("SetupDiCreateDeviceInfoList failed\n");
        return false;
    }
    LPWSTR link = nullptr;
    UINT32 linkLength = 0;
    if (FAILED(source->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK,
                                          &link, &linkLength)) ||
        link == nullptr) {
        printText("GetAllocatedString failed with VIDCAP symbolic link\n");
        SetupDiDestroyDeviceInfoList(list);
        return false;
    }
    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!SetupDiOpenDeviceInterfaceW(list, link, 0, &interfaceData)) {
        printText("SetupDiOpenDeviceInterface failed\n");
        CoTaskMemFree(link);
        SetupDiDestroyDeviceInfoList(list);
        return false;
    }
    CoTaskMemFree(link);

    // Called without a detail buffer only to fill the device-info record.
    SP_DEVINFO_DATA deviceInfo = {};
    deviceInfo.cbSize = sizeof(deviceInfo);
    // ERROR_INSUFFICIENT_BUFFER is the expected failure for a call with no buffer, and the record
    // is still filled, so only other errors end the lookup.
    if (!SetupDiGetDeviceInterfaceDetailW(list, &interfaceData, nullptr, 0, nullptr, &deviceInfo)) {
        DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER) {
            printText("SetupDiGetDeviceInterfaceDetail failed. error = %s\n",
                      systemErrorText(error).c_str());
            SetupDiDestroyDeviceInfoList(list);
            return false;
        }
    }

    // The parent is read into a fixed buffer of 256 units; a longer identifier makes the property
    // call fail.
    WCHAR parent[256] = {};
    DEVPROPTYPE type = 0;
    if (!SetupDiGetDevicePropertyW(list, &deviceInfo, &DEVPKEY_Device_Parent, &type,
                                   reinterpret_cast<PBYTE>(parent), sizeof(parent), nullptr, 0)) {
        printText("SetupDiGetDeviceProperty failed\n");
        SetupDiDestroyDeviceInfoList(list);
        return false;
    }
    SetupDiDestroyDeviceInfoList(list);

    // Instance identifiers are ASCII: the low byte of each unit is the character.
    parent[255] = 0;
    std::string instanceId;
    // Stops at the first NUL or after 255 units, whichever comes first.
    for (size_t i = 0; i < 255 && parent[i] != 0; ++i) {
        instanceId.push_back(static_cast<char>(parent[i] & 0xFF));
    }
    // Example: a parent identifier "USB\A\S1" gives the serial number "S1"; an identifier with no
    // backslash fails.
    size_t backslash = instanceId.rfind('\\');
    if (backslash == std::string::npos) {
        printText("failed to find '\\' at pname = %s\n", instanceId.c_str());
        return false;
    }
    serialNumber = instanceId.substr(backslash + 1);
    return true;
}

std::string getSymbolicLink(IMFActivate* source) {
    LPWSTR link = nullptr;
    UINT32 length = 0;
    if (FAILED(source->GetAllocatedString(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK,
                                          &link, &length)) ||
        link == nullptr) {
        printText("GetAllocatedString failed with VIDCAP symbolic link\n");
        return std::string();
    }
    std::string result = wideToNarrow(std::wstring(link, length));
    CoTaskMemFree(link);
    return result;
}

bool getVidPid(std::string symbolicLink, std::string& vid, std::string& pid) {
    if (symbolicLink.empty()) {
        return false;
    }
    // Both ids are taken case-insensitively from the first occurrence of their prefix. Example: a
    // link containing "#VID_2B93&PID_8003#" gives vid "2b93" and pid "8003".
    return getIdAfter(symbolicLink, "vid_", 4, vid) && getIdAfter(symbolicLink, "pid_", 4, pid);
}

// Fails when the prefix is absent or when fewer than length characters follow it; the id is cut
// from the lowered text, so it is always lower case.
bool getIdAfter(std::string text, std::string prefix, int length, std::string& id) {
    std::string lowerText = toLower(text);
    std::string lowerPrefix = toLower(prefix);
    size_t position = lowerText.find(lowerPrefix);
    if (position == std::string::npos) {
        return false;
    }
    if (lowerText.size() < position + lowerPrefix.size() + static_cast<size_t>(length)) {
        return false;
    }
    id = lowerText.substr(position + lowerPrefix.size(), length);
    return true;
}

// Lowers each character with the global locale's ctype facet; the text is taken by value, and the
// changed copy is returned.
std::string toLower(std::string text) {
    std::locale locale;
    for (char& c : text) {
        c = std::tolower(c, locale);
    }
    return text;
}
