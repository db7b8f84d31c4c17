/*
 * Manages cameras through one shared device object: the constructor takes it from
 * findSupportedDevice, which builds a back end per OS name with createDevice and keeps the first
 * that reports itself supported. Each per-camera request opens the camera by id on that device,
 * sends a vendor request or reads descriptors, and closes it again before returning.
 * getZazuVive2Info gathers load state, USB descriptor fields and, for a loaded camera, four
 * version numbers that getVersion packs and formatVersion turns back into text. Raw-face monitors
 * run inside rawFaceMonitors, and region-of-interest monitors are stopped by id from roiMonitors.
 */
#include "ZazuVive2CamMgr.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "TextOut.h"
#include "UVCDevice.h"
#include "UVCExtensionUnitManager.h"
#include "VendorRequests.h"
#include "WinDevice.h"
#include "WinUVCMgr.h"
#include "windows.h"

const std::map<std::string, std::string> vidPidToGeneration = {
    {"2b93:0002", "P2G"}, {"2b93:8002", "P2G"}, {"2b93:c002", "P2sG"}, {"2b93:d002", "P2sG"},
    {"2b93:0003", "P3G"}, {"2b93:8003", "P3G"}, {"2b93:4003", "P3G"},  {"2b93:6003", "P3G"},
};

const std::map<std::string, std::string> vidPidToInterfaceName = {
    {"2b93:0002", "P2 Video Audio"},  {"2b93:8002", "P2 Video Only"},
    {"2b93:c002", "P2s Video Audio"}, {"2b93:d002", "P2s Video Only"},
    {"2b93:0003", "P3 Video Audio"},  {"2b93:8003", "P3 Video Only"},
    {"2b93:4003", "P3 Video Audio"},  {"2b93:6003", "P3 Video Only"},
};

const std::map<std::string, std::string> codeToVidPid = {
    {"X0", "2b93:0002"}, {"X1", "2b93:8002"}, {"X2", "2b93:c002"}, {"X3", "2b93:d002"},
    {"C0", "2b93:0003"}, {"C1", "2b93:8003"}, {"S0", "2b93:4003"}, {"S1", "2b93:6003"},
};

const std::map<std::string, std::string> vidPidToProductName = {
    {"2b93:0002", "ZazuVive"},
    {"2b93:8002", "ZazuVive"},
    {"2b93:c002", "ZazuVive Non-Panoramic"},
    {"2b93:d002", "ZazuVive Non-Panoramic"},
    {"2b93:0003", "ZazuVive 3"},
    {"2b93:8003", "ZazuVive 3"},
    {"2b93:4003", "ZazuVive 3"},
    {"2b93:6003", "ZazuVive 3"},
};

namespace {

// setFDSen refuses any larger sensitivity before the camera is opened.
constexpr uint16_t kLargestSensitivity = 2372;
// readVersions reads four 22-byte fields from this block, with each text starting 6 bytes in; its
// 16-byte buffer takes 15 of those bytes, so the text always ends in a zero.
constexpr int kVersionBlockSize = vendor::getVersionStrings.length;
constexpr int kVersionFieldSize = 22;
constexpr int kVersionTextOffset = 6;
// Field offset in the version block -> index in ZazuVive2Info::versions.
constexpr struct {
    int offset;
    int index;
} kVersionFields[] = {{0, 1}, {22, 0}, {44, 2}, {66, 3}};

}  // namespace

// COM is initialised on the constructing thread before a back end is built. useWinUsb must be set
// before findSupportedDevice, because createDevice reads it.
ZazuVive2CamMgr::ZazuVive2CamMgr() {
    roiMonitors.clear();
    useWinUsb = false;
    CoInitialize(nullptr);
    device = findSupportedDevice();
    if (device == nullptr) {
        Logger::log(&logger, 0,
                    "ZazuVive2CamMgr constructor: unable to find supported device for current "
                    "OS\n");
        throw std::runtime_error("Unsupported OS\n");
    }
}

// The ids are copied first because stopP2sIZROIMonitorThread erases map entries. The shared device
// is deleted only after the monitors are stopped.
ZazuVive2CamMgr::~ZazuVive2CamMgr() {
    std::vector<std::string> ids;
    for (const auto& entry : roiMonitors)
        ids.push_back(entry.first);
    for (const auto& id : ids)
        stopP2sIZROIMonitorThread(id);
    rawFaceMonitors.stopAll();
    delete device;
}

std::vector<std::string> ZazuVive2CamMgr::getSupportedOSList() {
    return {"WIN"};
}

// With useWinUsb false, the UVC back end is built for any osName; with it true, only "WIN" gives a
// device. A failed extension-unit allocation surfaces as std::runtime_error rather than
// std::bad_alloc.
B6Device* ZazuVive2CamMgr::createDevice(std::string osName) {
    if (useWinUsb)
        return osName == "WIN" ? new WinDevice() : nullptr;
    auto* extensionUnits = new (std::nothrow) UVCExtensionUnitManager();
    if (extensionUnits == nullptr)
        throw std::runtime_error("Failed to create XU mgr");
    return new UVCDevice(new WinUVCMgr(extensionUnits));
}

// The caller owns the returned device. Rejected candidates are deleted, and nullptr means no OS
// name gave a supported one.
B6Device* ZazuVive2CamMgr::findSupportedDevice() {
    for (const auto& name : getSupportedOSList()) {
        B6Device* candidate = createDevice(name);
        if (candidate == nullptr)
            continue;
        if (candidate->isSupported())
            return candidate;
        delete candidate;
    }
    return nullptr;
}

// On false, deviceIds is empty, whether the path query failed or found no camera.
bool ZazuVive2CamMgr::enumerateDevices(std::vector<std::string>& deviceIds) {
    deviceIds.clear();
    std::vector<std::string> paths;
    if (!device->getZazuVive2DevPaths(&paths))
        return false;
    deviceIds.insert(deviceIds.end(), paths.begin(), paths.end());
    return !deviceIds.empty();
}

bool ZazuVive2CamMgr::isSystemLoaded() {
    uint8_t answer = 0;
    if (!vendor::send(device, vendor::isSystemLoaded, &answer)) {
        Logger::log(&logger, 0,
                    "ZazuVive2CamMgr::isSystemLoaded failed - send control transfer failed.\n");
        // Over WinUSB the request is not always answered; the camera is then taken as loaded.
        return useWinUsb;
    }
    return answer != 0;
}

// Reads the standard 18-byte USB device descriptor as raw bytes: bcdUSB at offsets 2-3, idVendor
// at 8-9 and idProduct at 10-11, all little-endian, and the serial string index at 16.
bool ZazuVive2CamMgr::getDescriptorInfo(ZazuVive2Info* info) {
    uint8_t descriptor[18] = {};
    if (!device->getDeviceDescriptor(reinterpret_cast<USB_DEVICE_DESCRIPTOR*>(descriptor))) {
        Logger::log(&logger, 0,
                    "ZazuVive2CamMgr::getDescriptorInfo failed - get device descriptor failed\n");
        return false;
    }
    info->vid = static_cast<uint16_t>(descriptor[8] | (descriptor[9] << 8));
    info->pid = static_cast<uint16_t>(descriptor[10] | (descriptor[11] << 8));
    info->bcdUSB = static_cast<uint16_t>(descriptor[2] | (descriptor[3] << 8));
    char serial[256] = {};
    // 0x0409 is the US English language ID. A failed serial read fails the call, even though vid,
    // pid and bcdUSB are already stored in info.
    if (!device->getStringDescriptor(descriptor[16], 0x0409, serial, sizeof(serial))) {
        Logger::log(&logger, 0,
                    "ZazuVive2CamMgr::getDescriptorInfo failed - get serial # string descriptor "
                    "failed\n");
        return false;
    }
    info->serialNumber.assign(serial, strnlen(serial, sizeof(serial)));
    return true;
}

// versionsRead stays false if the request fails. Once the block arrives it becomes true even when
// a field fails to parse, and such a field holds 0xFFFFFFFF.
void ZazuVive2CamMgr::readVersions(ZazuVive2Info* info) {
    info->versionsRead = false;
    uint8_t block[kVersionBlockSize] = {};
    if (!vendor::send(device, vendor::getVersionStrings, block)) {
        return;
    }
    for (const auto& field : kVersionFields) {
        char text[kVersionFieldSize - kVersionTextOffset] = {};
        std::memcpy(text, block + field.offset + kVersionTextOffset, sizeof(text) - 1);
        std::string versionText(text, strnlen(text, sizeof(text)));
        uint32_t value = 0xFFFFFFFFu;
        if (!getVersion(versionText, &value)) {
            Logger::log(&logger, 0,
                        "ZazuVive2CamMgr::getZazuVive2Info (off %d) failed to convert version "
                        "%s\n",
                        field.offset, versionText.c_str());
        }
        info->versions[field.index] = value;
    }
    info->versionsRead = true;
}

// A failed open leaves the caller's struct untouched, since info is reset only afterwards. An
// unloaded camera keeps its versions at 0xFFFF with versionsRead false.
bool ZazuVive2CamMgr::getZazuVive2Info(std::string deviceId, ZazuVive2Info* info) {
    if (!device->openZazuVive2Dev(deviceId)) {
        Logger::log(&logger, 0, "ZazuVive2CamMgr::getZazuVive2Info failed to open device path %s\n",
                    deviceId.c_str());
        return false;
    }
    *info = ZazuVive2Info();
    info->systemLoaded = isSystemLoaded();
    if (!getDescriptorInfo(info)) {
        device->closeZazuVive2Dev();
        Logger::log(&logger, 0,
                    "ZazuVive2CamMgr::getZazuVive2Info failed - get device descriptor uvc "
                    "failed\n");
        return false;
    }
    if (info->systemLoaded)
        readVersions(info);
    device->closeZazuVive2Dev();
    return true;
}

std::string ZazuVive2CamMgr::formatVersion(uint32_t version) {
    if (version == 0xFFFF)
        return "";
    return formatText(kTextBufferSize, "%c%u.%u.%u.%u", static_cast<char>(version >> 24),
                      (version >> 22) & 3u, (version >> 16) & 63u, (version >> 8) & 255u,
                      version & 255u);
}

bool ZazuVive2CamMgr::getVersion(std::string text, uint32_t* version) {
    if (text.empty())
        return false;
    char letter = 0;
    unsigned first = 0, second = 0, third = 0, fourth = 0;
    if (std::sscanf(text.c_str(), "%c%u.%u.%u.%u", &letter, &first, &second, &third, &fourth) !=
        5) {
        Logger::log(&logger, 0, "ZazuVive2CamMgr::getVersion - invalid version format %s\n",
                    text.c_str());
        return false;
    }
    *version = (static_cast<uint32_t>(static_cast<uint8_t>(letter)) << 24) | ((first & 3u) << 22) |
               ((second & 63u) << 16) | (third << 8) | fourth;
    return true;
}

// The key uses zero-padded lower-case hex, so vid 0x2b93 with pid 0x3 looks up "2b93:0003". An
// unlisted pair gives an empty string.
std::string ZazuVive2CamMgr::getCameraGeneration(uint16_t vid, uint16_t pid) {
    const std::string key = formatText(kTextBufferSize, "%04x:%04x", static_cast<unsigned>(vid),
                                       static_cast<unsigned>(pid));
    auto found = vidPidToGeneration.find(key);
    return found == vidPidToGeneration.end() ? std::string() : found->second;
}

// The two camera requests that the start of people counting sends.
bool ZazuVive2CamMgr::setFDSen(std::string deviceId, uint16_t value) {
    if (value > kLargestSensitivity) {
        Logger::log(&logger, 0, "ZazuVive2CamMgr::setFDSen failed - invalid senVal given 0x%hx\n",
                    value);
        return false;
    }
    if (!device->openZazuVive2Dev(deviceId)) {
        Logger::log(&logger, 0, "ZazuVive2CamMgr::setFDSen failed - unable to open dev %s\n",
                    deviceId.c_str());
        return false;
    }
    // The value is sent low byte first: 0x0123 goes as 0x23, 0x01.
    uint8_t data[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    if (!vendor::send(device, vendor::setFDSensitivity, data)) {
        Logger::log(&logger, 0, "ZazuVive2CamMgr::setFDSen failed - control transfer failed\n");
        device->closeZazuVive2Dev();
        return false;
    }
    device->closeZazuVive2Dev();
    return true;
}

// Only an answer of exactly 1 counts as success, and the device is closed on every path after the
// open.
bool ZazuVive2CamMgr::setFaceBoxInVideo(std::string deviceId) {
    if (!device->openZazuVive2Dev(deviceId)) {
        Logger::log(&logger, 0,
                    "ZazuVive2CamMgr::setFaceBoxInVideo failed - unable to open dev %s\n",
                    deviceId.c_str());
        return false;
    }
    uint8_t answer = 0;
    if (!vendor::send(device, vendor::setFaceBoxInVideo, &answer)) {
        Logger::log(&logger, 0,
                    "ZazuVive2CamMgr::setFaceBoxInVideo failed - control transfer failed\n");
        device->closeZazuVive2Dev();
        return false;
    }
    if (answer != 1) {
        Logger::log(&logger, 0, "ZazuVive2CamMgr::setFaceBoxInVideo failed - invalid resp = %x\n",
                    static_cast<unsigned>(answer));
        device->closeZazuVive2Dev();
        return false;
    }
    device->closeZazuVive2Dev();
    return true;
}

bool ZazuVive2CamMgr::startZazuViveIZRawFaceMonitorThread(std::string deviceId,
                                                          OnIZRawFaceDataCallback* callback) {
    return rawFaceMonitors.start(deviceId, callback, useWinUsb);
}

bool ZazuVive2CamMgr::stopZazuViveIZRawFaceMonitorThread(std::string deviceId) {
    return rawFaceMonitors.stop(deviceId);
}

// An id with no monitor is only logged at level 1 and still returns true, so stopping twice
// succeeds.
bool ZazuVive2CamMgr::stopP2sIZROIMonitorThread(std::string deviceId) {
    auto found = roiMonitors.find(deviceId);
    if (found == roiMonitors.end()) {
        Logger::log(&logger, 1,
                    "ZazuVive2CamMgr::stopP2sIZROIMonitorThread failed - device %s has not "
                    "started roi monitoring yet\n",
                    deviceId.c_str());
        return true;
    }
    RoiMonitorThread& monitor = found->second;
    // The flag is raised before the join, so a thread that checks it can end and let the join
    // return.
    if (monitor.stop != nullptr)
        *monitor.stop = true;
    if (monitor.thread != nullptr && monitor.thread->joinable()) {
        monitor.thread->join();
    } else {
        Logger::log(&logger, 0,
                    "ZazuVive2CamMgr::stopP2sIZROIMonitorThread: thread is not joinable??\n");
    }
    // The entry is erased only after its thread has been joined and both pointers freed.
    delete monitor.thread;
    delete monitor.stop;
    roiMonitors.erase(found);
    return true;
}
