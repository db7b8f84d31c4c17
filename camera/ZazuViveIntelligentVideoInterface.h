#pragma once

#include <string>
#include <vector>

#include "CameraInfo.h"
#include "ExclusionZone.h"
#include "PeopleCountCallBack.h"

// The facade's back end. start and stop answer "Unsupported" unless a back end implements them.
class ZazuViveIntelligentVideoInterface {
public:
    virtual ~ZazuViveIntelligentVideoInterface() = default;
    virtual std::vector<std::string> getDevices() = 0;
    virtual bool getCameraInfo(std::string deviceId, CameraInfo* info, std::string* error) = 0;
    virtual bool start(std::string deviceId, PeopleCountCallBack* callback, int sensitivityLevel,
                       std::vector<ExclusionZone> zones, bool enableFaceBox, int maxDistance,
                       std::string* error);
    virtual bool stop(std::string deviceId, std::string* error);
};
