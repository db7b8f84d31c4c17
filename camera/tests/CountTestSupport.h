#pragma once
// Helpers shared by the tests of the face counter and the raw face data callback.

#include <cstdint>
#include <string>
#include <vector>

#include "FaceBox.h"
#include "FaceCounter.h"
#include "PeopleCountCallBack.h"

namespace count_test {

struct Change {
    int numberOfPeople;
    bool cameraBusy;
    bool operator==(const Change& other) const {
        return numberOfPeople == other.numberOfPeople && cameraBusy == other.cameraBusy;
    }
};

// Records everything the counting code reports.
class RecordingCallBack : public PeopleCountCallBack {
public:
    void onChange(int numberOfPeople, bool cameraBusy) override {
        changes.push_back({numberOfPeople, cameraBusy});
    }
    void onError(std::string message) override { errors.push_back(message); }
    void onInfo(std::string text) override { infos.push_back(text); }

    std::vector<Change> changes;
    std::vector<std::string> errors;
    std::vector<std::string> infos;
};

// A box given by its top left corner and size, in one processor's image.
inline FaceBox box(int x1, int y1, int w, int h, int slot) {
    return FaceBox{static_cast<uint16_t>(x1), static_cast<uint16_t>(y1),
                   static_cast<uint16_t>(x1 + w), static_cast<uint16_t>(y1 + h),
                   static_cast<uint16_t>(slot)};
}

inline FaceBox shifted(FaceBox b, int dx, int dy = 0) {
    return FaceBox{static_cast<uint16_t>(b.x1 + dx), static_cast<uint16_t>(b.y1 + dy),
                   static_cast<uint16_t>(b.x2 + dx), static_cast<uint16_t>(b.y2 + dy), b.slot};
}

inline std::vector<FaceBox> shiftedAll(const std::vector<FaceBox>& faces, int dx) {
    std::vector<FaceBox> result;
    for (const FaceBox& b : faces) {
        result.push_back(shifted(b, dx));
    }
    return result;
}

// Shows every face 8 pixels to the right first and then where it is, so each one has moved just
// enough to pass the motion test; returns the count of the second reading.
inline int countAfterMove(FaceCounter& counter, const std::vector<FaceBox>& faces0,
                          const std::vector<FaceBox>& faces1, const std::vector<FaceBox>& faces2,
                          int maxDistance = 0) {
    counter.count(shiftedAll(faces0, 8), shiftedAll(faces1, 8), shiftedAll(faces2, 8), maxDistance);
    return counter.count(faces0, faces1, faces2, maxDistance);
}

inline bool isUnset(const FaceMotion& m) {
    return m.meanX == -1.0f && m.energyX == 0.0f && m.meanY == -1.0f && m.energyY == 0.0f;
}

inline bool sameMotion(const FaceMotion& a, const FaceMotion& b) {
    return a.meanX == b.meanX && a.energyX == b.energyX && a.meanY == b.meanY &&
           a.energyY == b.energyY;
}

}  // namespace count_test
