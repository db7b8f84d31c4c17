/*
 * Turns monitor readings into smoothed counts. Each face reading is counted by FaceCounter and
 * added to statistics as a sample, as is a 0 for each no-face reading after the first three in a
 * row. The count is reported when statistics hold three samples, together with the flag from the
 * latest onStreamBusy.
 */
#include "RawFaceDataCB.h"

#include <utility>

namespace {

// Readings without faces that are ignored before they count as an empty room.
constexpr int kIgnoredNoFaceReadings = 3;

}  // namespace

RawFaceDataCB::RawFaceDataCB(PeopleCountCallBack* callback, std::vector<ExclusionZone> zones,
                             int ispOverlap0, int ispOverlap1, int maxDistance, bool isP3)
    : callback(callback),
      faceCounter(new FaceCounter(ispOverlap0, ispOverlap1, std::move(zones), callback)),
      noDataCount(0),
      cameraBusy(false),
      maxDistance(maxDistance),
      isP3(isP3) {}

RawFaceDataCB::~RawFaceDataCB() {
    delete faceCounter;
}

void RawFaceDataCB::onRawFaceData(std::vector<FaceBox> isp0, std::vector<FaceBox> isp1,
                                  std::vector<FaceBox> isp2) {
    // Position 2 is the panorama's left image; a P3 camera has processor 0 on the left.
    if (isP3) {
        std::swap(isp0, isp2);
    }
    const int n =
        faceCounter->count(std::move(isp0), std::move(isp1), std::move(isp2), maxDistance);
    statistics.addSample(n);
    reportIfReady();
    // Any face reading restarts the run of no-face readings.
    noDataCount = 0;
}

void RawFaceDataCB::onStreamBusy(bool busy) {
    cameraBusy = busy;
}

void RawFaceDataCB::onNoFaceData() {
    if (callback != nullptr) {
        callback->onInfo("PeopleCount Info: No face data ...");
    }
    ++noDataCount;
    // Readings one to three of a run only send the info text; the fourth and each later one add a
    // 0 sample.
    if (noDataCount <= kIgnoredNoFaceReadings) {
        return;
    }
    statistics.addSample(0);
    reportIfReady();
}

void RawFaceDataCB::onError(std::string message) {
    if (callback != nullptr) {
        callback->onError(std::move(message));
    }
}

void RawFaceDataCB::reportIfReady() {
    // Reports only when the sample count is exactly three, giving the most frequent of those
    // samples.
    if (statistics.sampleCount == 3 && callback != nullptr) {
        callback->onChange(statistics.getMostFrequent(), cameraBusy);
    }
}
