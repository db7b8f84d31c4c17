/*
 * Gives start and stop a default that ignores every argument, stores "Unsupported" in error when
 * one is given, and returns false.
 */
#include "ZazuViveIntelligentVideoInterface.h"

namespace {

// A null error pointer is allowed, and false is returned either way.
bool unsupported(std::string* error) {
    if (error != nullptr) {
        *error = "Unsupported";
    }
    return false;
}

}  // namespace

bool ZazuViveIntelligentVideoInterface::start(std::string deviceId, PeopleCountCallBack* callback,
                                              int sensitivityLevel,
                                              std::vector<ExclusionZone> zones, bool enableFaceBox,
                                              int maxDistance, std::string* error) {
    (void)deviceId;
    (void)callback;
    (void)sensitivityLevel;
    (void)zones;
    (void)enableFaceBox;
    (void)maxDistance;
    return unsupported(error);
}

bool ZazuViveIntelligentVideoInterface::stop(std::string deviceId, std::string* error) {
    (void)deviceId;
    return unsupported(error);
}
