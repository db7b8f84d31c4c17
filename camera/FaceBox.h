#pragma once

#include <cstdint>

// One face box of one image processor, in that processor's own 1600 x 1200 image.
struct FaceBox {
    uint16_t x1;
    uint16_t y1;
    uint16_t x2;
    uint16_t y2;
    // Slot 0..15 of the processor's face record; identifies the face from reading to reading.
    uint16_t slot;
};
