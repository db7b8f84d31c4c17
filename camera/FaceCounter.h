#pragma once

#include <cstdint>
#include <vector>

#include "ExclusionZone.h"
#include "FaceBox.h"
#include "FaceMotion.h"
#include "PeopleCountCallBack.h"

// Turns one reading of the three image processors' face boxes into the number of people present.
// Position 2 is the left image of the panorama, 1 the middle, 0 the right; a face is counted only
// once it has moved, and a face the left neighbour already counted in the overlap is not counted
// again. Runs on one thread only.
class FaceCounter {
public:
    static constexpr int kPositions = 3;
    static constexpr int kSlots = 16;

    FaceCounter(int ispOverlap0, int ispOverlap1, std::vector<ExclusionZone> zones,
                PeopleCountCallBack* callback);

    // maxDistance in feet; 0 or below switches the distance test off.
    int count(std::vector<FaceBox> faces0, std::vector<FaceBox> faces1, std::vector<FaceBox> faces2,
              int maxDistance);

    // Counts one position's list into *count; *maxRight is the panorama right edge of its
    // rightmost surviving face plus 10.
    void countIspFaces(std::vector<FaceBox> faces, int isp, int xOffset, int threshold,
                       int maxDistance, int* maxRight, int* count);
    // Hands the motion history of faces that the camera moved to another slot to the new slot.
    void reconcileFaceSlots(std::vector<FaceBox> previous, std::vector<FaceBox> current, int isp);
    void matchNewFace(int isp, FaceBox newFace, std::vector<FaceBox> vanished);
    bool isSameFace(FaceBox a, FaceBox b);

    int ispOverlap[2];
    std::vector<ExclusionZone> zones;
    PeopleCountCallBack* callback;  // receives the trace texts; not owned; may be null
    std::vector<FaceBox> previousFaces[kPositions];
    FaceMotion motion[kPositions][kSlots];

private:
    void sendInfo(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Whether the centre of the box with panorama corners (x1, y1) and (x2, y2) lies strictly inside
// any of the zones.
bool isInExclusionZone(uint16_t x1, uint16_t y1, std::vector<ExclusionZone> zones, uint16_t x2,
                       uint16_t y2);
