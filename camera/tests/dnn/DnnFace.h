#pragma once
// One face of a face-data block, as the tests write it.

namespace dnntest {

// A face box in pixels of a frame of the given size (the panorama's by default).
struct Face {
    float x1, y1, x2, y2;
    float confidence = 0.9f;
    unsigned valid = 1;
    float frameWidth = 3840;
    float frameHeight = 1080;
};

}  // namespace dnntest
