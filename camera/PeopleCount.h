#pragma once
// The facade's back end: lists cameras, reads their information, and starts and stops people
// counting on them (on the camera's own face boxes, or on face data sent by RududAzezor).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ZazuViveIntelligentVideoInterface.h"

class DNNFaceCountLogic;
class RawFaceDataCB;
class ZazuVive2CamMgr;

// Camera detection value and RududAzezor-mode minimum confidence for a sensitivity level.
void getSensitivity(int sensitivityLevel, uint16_t* cameraValue, float* confidence);

class PeopleCount : public ZazuViveIntelligentVideoInterface {
public:
    // Throws what the camera manager's construction throws.
    explicit PeopleCount(bool dnnMode);
    ~PeopleCount() override;
    PeopleCount(const PeopleCount&) = delete;
    PeopleCount& operator=(const PeopleCount&) = delete;

    std::vector<std::string> getDevices() override;
    bool getCameraInfo(std::string deviceId, CameraInfo* info, std::string* error) override;
    bool start(std::string deviceId, PeopleCountCallBack* callback, int sensitivityLevel,
               std::vector<ExclusionZone> zones, bool enableFaceBox, int maxDistance,
               std::string* error) override;
    bool stop(std::string deviceId, std::string* error) override;
    bool isStarted(std::string deviceId);

private:
    std::vector<std::string> getCameraDevices();
    std::vector<std::string> getDnnDevices();
    bool getCameraModeInfo(const std::string& deviceId, CameraInfo* info, std::string* error);
    bool getDnnModeInfo(const std::string& deviceId, CameraInfo* info, std::string* error);
    bool startCamera(const std::string& deviceId, PeopleCountCallBack* callback,
                     int sensitivityLevel, const std::vector<ExclusionZone>& zones,
                     bool enableFaceBox, int maxDistance, std::string* error);
    bool startDnn(const std::string& deviceId, PeopleCountCallBack* callback, int sensitivityLevel,
                  const std::vector<ExclusionZone>& zones, int maxDistance, std::string* error);
    void releaseFaceDataCallback(const std::string& deviceId);

    // One face-data callback per camera: a monitor thread uses its camera's callback until the
    // monitor is stopped, so a start on another camera must not replace it.
    std::map<std::string, RawFaceDataCB*> faceDataCallbacks;
    ZazuVive2CamMgr* camMgr = nullptr;
    std::vector<std::string> startedIds;
    bool dnnMode = false;
    DNNFaceCountLogic* dnnLogic = nullptr;
};
