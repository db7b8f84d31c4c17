#pragma once
// Test control, not part of the kit's interface: reads back what a frame drew.

#include <string>

#include "ofPixels.h"

// The pixels of the current context's back buffer (after drawing, before the swap) or front
// buffer, RGBA, rows from the top. Empty without a context.
ofPixels kitReadWindowPixels(bool backBuffer = true);
// Writes pixels as a PNG file at path (not relative to the data folder).
bool kitSavePixelsPng(const ofPixels& pixels, const std::string& path);
