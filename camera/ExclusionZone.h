#pragma once

#include <cstdint>

// A rectangle in panorama pixels; a face whose centre lies strictly inside is not counted.
struct ExclusionZone {
    int32_t x1;  // left
    int32_t y1;  // top
    int32_t x2;  // right
    int32_t y2;  // bottom
};
