/*
 * Implements people counting in one of two modes fixed at construction: in camera mode each
 * started camera gets a RawFaceDataCB fed by the manager's raw-face monitor thread, and in DNN
 * mode one DNNFaceCountLogic serves the single device id kDnnProgram. startedIds records what is
 * running, while faceDataCallbacks and dnnLogic own the counting objects, which are freed only
 * after their producer has stopped. Each public call dispatches on dnnMode to a mode-specific
 * private helper.
 */
#include "PeopleCount.h"

#include <algorithm>

#include "DNNFaceCountLogic.h"
#include "RawFaceDataCB.h"
#include "RududAzezorProcess.h"
#include "ZazuVive2CamMgr.h"
#include "windows.h"

namespace {

// The same value is passed as both overlaps to every RawFaceDataCB.
constexpr int kIspOverlap = 421;

struct SensitivityRow {
    uint16_t cameraValue;
    float confidence;
};
// Indexed by sensitivity level 0 to 4; each row pairs the value written to the camera with the
// minimum confidence handed to the DNN logic.
constexpr SensitivityRow kSensitivityTable[] = {
    {0, 0.3f}, {273, 0.4f}, {819, 0.5f}, {1348, 0.6f}, {2372, 0.7f},
};

}  // namespace

void getSensitivity(int sensitivityLevel, uint16_t* cameraValue, float* confidence) {
    *cameraValue = 0;
    *confidence = 0.3f;
    // A level outside 0..4 keeps the defaults, which equal row 0: level 2 gives 819 and 0.5f,
    // level 7 gives 0 and 0.3f.
    if (sensitivityLevel >= 0 && sensitivityLevel <= 4) {
        *cameraValue = kSensitivityTable[sensitivityLevel].cameraValue;
        *confidence = kSensitivityTable[sensitivityLevel].confidence;
    }
}

PeopleCount::PeopleCount(bool dnnMode) : camMgr(new ZazuVive2CamMgr()), dnnMode(dnnMode) {}

PeopleCount::~PeopleCount() {
    // stop erases from startedIds, so the loop walks a copy; any error stop reports is discarded.
    const std::vector<std::string> started = startedIds;
    for (const auto& id : started) {
        std::string error;
        stop(id, &error);
    }
    startedIds.clear();
    // The manager's destruction ends every monitor still running before any callback goes.
    delete camMgr;
    for (auto& entry : faceDataCallbacks)
        delete entry.second;
    faceDataCallbacks.clear();
    delete dnnLogic;
}

bool PeopleCount::isStarted(std::string deviceId) {
    return std::find(startedIds.begin(), startedIds.end(), deviceId) != startedIds.end();
}

std::vector<std::string> PeopleCount::getDevices() {
    return dnnMode ? getDnnDevices() : getCameraDevices();
}

std::vector<std::string> PeopleCount::getCameraDevices() {
    std::vector<std::string> result;
    std::vector<std::string> ids;
    // A failed enumeration yields an empty list rather than an error.
    if (!camMgr->enumerateDevices(ids))
        return result;
    for (const auto& id : ids) {
        ZazuVive2Info info;
        // Cameras whose info cannot be read or whose system is not loaded are left out.
        if (camMgr->getZazuVive2Info(id, &info) && info.systemLoaded)
            result.push_back(id);
    }
    return result;
}

std::vector<std::string> PeopleCount::getDnnDevices() {
    // Uses a manager of its own rather than camMgr; only the first enumerated camera decides, and
    // the result is either empty or the single id kDnnProgram.
    ZazuVive2CamMgr manager;
    if (!isProcessRunning())
        return {};
    std::vector<std::string> ids;
    if (!manager.enumerateDevices(ids) || ids.empty())
        return {};
    ZazuVive2Info info;
    if (!manager.getZazuVive2Info(ids.front(), &info) || !info.systemLoaded)
        return {};
    return {kDnnProgram};
}

bool PeopleCount::getCameraInfo(std::string deviceId, CameraInfo* info, std::string* error) {
    return dnnMode ? getDnnModeInfo(deviceId, info, error)
                   : getCameraModeInfo(deviceId, info, error);
}

bool PeopleCount::getCameraModeInfo(const std::string& deviceId, CameraInfo* info,
                                    std::string* error) {
    ZazuVive2Info camera;
    if (!camMgr->getZazuVive2Info(deviceId, &camera)) {
        *error = "failed to get camera info";
        return false;
    }
    if (!camera.systemLoaded) {
        *error = "camera not ready";
        return false;
    }
    info->serialNumber = camera.serialNumber;
    // The firmware version is formatted from the second entry of the camera's version list.
    info->firmwareVersion = ZazuVive2CamMgr::formatVersion(camera.versions[1]);
    return true;
}

bool PeopleCount::getDnnModeInfo(const std::string& deviceId, CameraInfo* info,
                                 std::string* error) {
    // No id but kDnnProgram is accepted; the information then comes from the first enumerated
    // camera.
    if (deviceId != kDnnProgram) {
        *error = "Invalid device ID " + deviceId;
        return false;
    }
    if (!isProcessRunning()) {
        *error = kDnnProgram + " is not running";
        return false;
    }
    ZazuVive2CamMgr manager;
    std::vector<std::string> ids;
    if (!manager.enumerateDevices(ids) || ids.empty()) {
        *error = "No ZazuVive camera found";
        return false;
    }
    ZazuVive2Info camera;
    if (!manager.getZazuVive2Info(ids.front(), &camera)) {
        *error = "Failed to get cam info";
        return false;
    }
    if (!camera.systemLoaded) {
        *error = "device not ready";
        return false;
    }
    info->serialNumber = camera.serialNumber;
    info->firmwareVersion = ZazuVive2CamMgr::formatVersion(camera.versions[1]);
    return true;
}

bool PeopleCount::start(std::string deviceId, PeopleCountCallBack* callback, int sensitivityLevel,
                        std::vector<ExclusionZone> zones, bool enableFaceBox, int maxDistance,
                        std::string* error) {
    *error = "";
    // An id that is already started returns success without applying the new callback, zones or
    // settings.
    if (isStarted(deviceId))
        return true;
    if (dnnMode)
        return startDnn(deviceId, callback, sensitivityLevel, zones, maxDistance, error);
    return startCamera(deviceId, callback, sensitivityLevel, zones, enableFaceBox, maxDistance,
                       error);
}

bool PeopleCount::startCamera(const std::string& deviceId, PeopleCountCallBack* callback,
                              int sensitivityLevel, const std::vector<ExclusionZone>& zones,
                              bool enableFaceBox, int maxDistance, std::string* error) {
    // Camera mode is refused while the DNN process runs, because that process holds the camera.
    if (isProcessRunning()) {
        *error = "Camera based people count is not available as " + kDnnProgram +
                 " is accessing the camera";
        return false;
    }
    ZazuVive2Info camera;
    if (!camMgr->getZazuVive2Info(deviceId, &camera)) {
        *error = "get cam info failed";
        return false;
    }
    if (!camera.systemLoaded) {
        *error = "camera not ready yet";
        return false;
    }
    // A camera counts as P3 when its generation name contains "P3"; the flag makes RawFaceDataCB
    // swap the lists of processors 0 and 2.
    const bool isP3 = ZazuVive2CamMgr::getCameraGeneration(camera.vid, camera.pid).find("P3") !=
                      std::string::npos;
    if (callback != nullptr) {
        callback->onInfo("PeopleCount: starting raw face data thread for camera " +
                         camera.serialNumber + ", P3 = " + (isP3 ? "1" : "0"));
    }
    // This camera is not started, so no monitor uses its previous callback any more.
    releaseFaceDataCallback(deviceId);
    // Stored before the camera is configured: if a later step fails, the object stays in the map
    // unused and is freed by the next start of this camera or by the destructor.
    RawFaceDataCB* faceData =
        new RawFaceDataCB(callback, zones, kIspOverlap, kIspOverlap, maxDistance, isP3);
    faceDataCallbacks[deviceId] = faceData;

    uint16_t cameraValue = 0;
    float confidence = 0;
    getSensitivity(sensitivityLevel, &cameraValue, &confidence);
    // Camera mode uses only the camera value of the level.
    if (!camMgr->setFDSen(deviceId, cameraValue)) {
        *error = "failed to set face sensitivity";
        return false;
    }
    if (enableFaceBox) {
        if (!camMgr->setFaceBoxInVideo(deviceId)) {
            *error = "failed to enable face box";
            return false;
        }
    } else if (callback != nullptr) {
        // With enableFaceBox false nothing is sent to the camera, only this info text.
        callback->onInfo("disable face box is ignored");
    }
    // The monitor is started last, so an earlier failure leaves no thread using faceData, and the
    // id is recorded only on success.
    if (!camMgr->startZazuViveIZRawFaceMonitorThread(deviceId, faceData)) {
        *error = "cannot start monitor thread";
        return false;
    }
    startedIds.push_back(deviceId);
    return true;
}

bool PeopleCount::startDnn(const std::string& deviceId, PeopleCountCallBack* callback,
                           int sensitivityLevel, const std::vector<ExclusionZone>& zones,
                           int maxDistance, std::string* error) {
    if (deviceId != kDnnProgram) {
        *error = "Invalid device ID " + deviceId;
        return false;
    }
    uint16_t cameraValue = 0;
    float confidence = 0;
    getSensitivity(sensitivityLevel, &cameraValue, &confidence);
    // DNN mode uses only the confidence of the level; on a failed start the logic is deleted again
    // and its start has filled error.
    dnnLogic = new DNNFaceCountLogic(callback, zones, confidence, maxDistance);
    if (!dnnLogic->start(error)) {
        delete dnnLogic;
        dnnLogic = nullptr;
        return false;
    }
    startedIds.push_back(kDnnProgram);
    return true;
}

bool PeopleCount::stop(std::string deviceId, std::string* error) {
    *error = "";
    if (!isStarted(deviceId))
        return true;
    // The id goes before the teardown, so isStarted reports false from here on.
    startedIds.erase(std::find(startedIds.begin(), startedIds.end(), deviceId));
    if (dnnMode) {
        // In DNN mode only kDnnProgram can be started, so stopping it deletes the one logic
        // object.
        delete dnnLogic;
        dnnLogic = nullptr;
        return true;
    }
    camMgr->stopZazuViveIZRawFaceMonitorThread(deviceId);
    // The monitor has been joined: nothing uses this camera's callback any more.
    releaseFaceDataCallback(deviceId);
    return true;
}

void PeopleCount::releaseFaceDataCallback(const std::string& deviceId) {
    // An id without an entry is ignored, so this does nothing for a camera that was never started.
    auto found = faceDataCallbacks.find(deviceId);
    if (found == faceDataCallbacks.end())
        return;
    delete found->second;
    faceDataCallbacks.erase(found);
}
