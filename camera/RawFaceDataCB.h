#pragma once

#include <string>
#include <vector>

#include "ExclusionZone.h"
#include "FaceBox.h"
#include "FaceCountStatistics.h"
#include "FaceCounter.h"
#include "OnIZRawFaceDataCallback.h"
#include "PeopleCountCallBack.h"

// Counts each reading of a camera's face boxes, smooths the counts over three readings and
// reports them. Readings without faces count as zero only from the fourth in a row.
class RawFaceDataCB : public OnIZRawFaceDataCallback {
public:
    // maxDistance in feet (0 or below: no limit); isP3: the camera's outer processors are
    // mounted the other way round.
    RawFaceDataCB(PeopleCountCallBack* callback, std::vector<ExclusionZone> zones, int ispOverlap0,
                  int ispOverlap1, int maxDistance, bool isP3);
    ~RawFaceDataCB() override;
    RawFaceDataCB(const RawFaceDataCB&) = delete;
    RawFaceDataCB& operator=(const RawFaceDataCB&) = delete;

    void onRawFaceData(std::vector<FaceBox> isp0, std::vector<FaceBox> isp1,
                       std::vector<FaceBox> isp2) override;
    void onStreamBusy(bool busy) override;
    void onNoFaceData() override;
    void onError(std::string message) override;

    PeopleCountCallBack* callback;  // not owned; may be null
    FaceCounter* faceCounter;       // owned
    FaceCountStatistics statistics;
    int noDataCount;
    bool cameraBusy;
    int maxDistance;
    bool isP3;

private:
    void reportIfReady();
};
