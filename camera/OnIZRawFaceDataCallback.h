#pragma once

#include <string>
#include <vector>

#include "FaceBox.h"

// Receives the readings of a camera's raw-face monitor thread, one call at a time on that thread.
class OnIZRawFaceDataCallback {
public:
    // A reading in which at least one processor reported a valid face; list k holds processor k's
    // boxes in its own coordinates.
    virtual void onRawFaceData(std::vector<FaceBox> isp0, std::vector<FaceBox> isp1,
                               std::vector<FaceBox> isp2) = 0;
    // Sent before every reading's face data: whether the camera's video stream is in use.
    virtual void onStreamBusy(bool busy) = 0;
    // A reading in which no processor reported a valid face.
    virtual void onNoFaceData() = 0;
    // The monitor thread failed and ends; nothing follows.
    virtual void onError(std::string message) = 0;
    virtual ~OnIZRawFaceDataCallback() = default;
};
