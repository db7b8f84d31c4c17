#pragma once
// People counting on the face records that the RududAzezor program sends.

#include <string>
#include <vector>

#include "ExclusionZone.h"
#include "PeopleCountCallBack.h"

class DNNFaceCountLogic {
public:
    DNNFaceCountLogic(PeopleCountCallBack* callback, std::vector<ExclusionZone> zones,
                      float confidence, int maxDistance);
    virtual ~DNNFaceCountLogic();
    DNNFaceCountLogic(const DNNFaceCountLogic&) = delete;
    DNNFaceCountLogic& operator=(const DNNFaceCountLogic&) = delete;

    bool start(std::string* error);

private:
    PeopleCountCallBack* callback;
    float confidence;
    std::vector<ExclusionZone> zones;
    int maxDistance;
};
