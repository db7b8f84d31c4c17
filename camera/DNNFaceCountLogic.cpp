// Placeholder until the face-data receiver exists: it refuses every start, so that the
// RududAzezor mode never reports success without counting.

#include "DNNFaceCountLogic.h"

#include "PeopleCount.h"

DNNFaceCountLogic::DNNFaceCountLogic(PeopleCountCallBack* callback,
                                     std::vector<ExclusionZone> zones, float confidence,
                                     int maxDistance)
    : callback(callback),
      confidence(confidence),
      zones(std::move(zones)),
      maxDistance(maxDistance) {}

DNNFaceCountLogic::~DNNFaceCountLogic() = default;

bool DNNFaceCountLogic::start(std::string* error) {
    if (!isProcessRunning()) {
        *error = std::string("RududAzezor") + " is not running";
        return false;
    }
    *error = "Unsupported";
    return false;
}
