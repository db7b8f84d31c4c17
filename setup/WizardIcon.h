#pragma once
// The program's icon: one picture in the seven sizes of its icon group.

#include <vector>

#include "ofPixels.h"

// 256, 128, 64, 48, 32, 24 and 16 pixels square, 32 bits per pixel, made from "g/icon.png";
// empty when the picture cannot be loaded.
std::vector<ofPixels> iconGroup();
