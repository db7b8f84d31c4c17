#pragma once
// The camera library's facade: lists cameras, reads their information, and starts and stops
// people counting with a reporting thread per started camera.

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CameraInfo.h"
#include "ExclusionZone.h"
#include "OnChangeCB.h"
#include "PeopleCountCallBackInterface.h"
#include "ZazuViveIntelligentVideoInterface.h"

class PeopleCountHandler;

struct StartedDevice {
    PeopleCountHandler* handler = nullptr;
    std::thread thread;
};

class ZazuVivePeopleCountAPI {
public:
    // Throws std::runtime_error when the camera manager cannot be made.
    explicit ZazuVivePeopleCountAPI(bool dnnMode);
    ~ZazuVivePeopleCountAPI();
    ZazuVivePeopleCountAPI(const ZazuVivePeopleCountAPI&) = delete;
    ZazuVivePeopleCountAPI& operator=(const ZazuVivePeopleCountAPI&) = delete;

    std::vector<std::string> getDevices();
    bool getCameraInfo(std::string deviceId, CameraInfo* info, std::string* error);
    // Throws std::invalid_argument for a null callback or a period of 0.
    bool start(std::string deviceId, int sensitivityLevel, std::vector<ExclusionZone> zones,
               int callbackFrequencySeconds, PeopleCountCallBackInterface* callback,
               bool enableFaceBox, std::string* error, int maxDistance);
    bool stop(std::string deviceId, std::string* error);

private:
    OnChangeCB changeCB;
    ZazuViveIntelligentVideoInterface* impl = nullptr;
    std::map<std::string, StartedDevice> startedDevices;
};
