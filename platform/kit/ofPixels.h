/*
 * Holds a picture as one flat vector of samples, rows in order with each pixel's channels side by
 * side, plus its width, height and channel count. allocate sets all three and zero-fills the
 * samples, and the colour accessors find a pixel by computing its offset into that vector.
 */
#pragma once
// A picture in memory: rows from the top, channels interleaved (RGBA for four channels).

#include <cstddef>
#include <vector>

#include "ofColor.h"

template <typename PixelType>
class ofPixels_ {
public:
    void allocate(size_t w, size_t h, size_t channels) {
        width = w;
        height = h;
        numChannels = channels;
        data.assign(w * h * channels, 0);
    }
    void clear() { allocate(0, 0, 0); }
    bool isAllocated() const { return !data.empty(); }

    PixelType* getData() { return data.data(); }
    const PixelType* getData() const { return data.data(); }
    size_t getWidth() const { return width; }
    size_t getHeight() const { return height; }
    size_t getNumChannels() const { return numChannels; }
    size_t size() const { return data.size(); }

    ofColor_<PixelType> getColor(size_t x, size_t y) const {
        // A pixel starts at (row * width + column) * channels; with width 4 and 3 channels, pixel
        // (2, 1) starts at sample 18.
        const PixelType* p = &data[(y * width + x) * numChannels];
        if (numChannels >= 4) {
            return ofColor_<PixelType>(p[0], p[1], p[2], p[3]);
        }
        if (numChannels == 3) {
            return ofColor_<PixelType>(p[0], p[1], p[2]);
        }
        // A picture with one or two channels is read as grey from the first sample, with the
        // colour's default alpha.
        return ofColor_<PixelType>(p[0], p[0], p[0]);
    }
    void setColor(size_t x, size_t y, const ofColor_<PixelType>& c) {
        PixelType* p = &data[(y * width + x) * numChannels];
        const PixelType values[4] = {c.r, c.g, c.b, c.a};
        for (size_t i = 0; i < numChannels && i < 4; ++i) {
            // A single channel stores the red value; otherwise channel i takes r, g, b, a in
            // order, so three channels drop alpha.
            p[i] = values[numChannels == 1 ? 0 : i];
        }
    }

private:
    std::vector<PixelType> data;
    size_t width = 0;
    size_t height = 0;
    size_t numChannels = 0;
};

typedef ofPixels_<unsigned char> ofPixels;
