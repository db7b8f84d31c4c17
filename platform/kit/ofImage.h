#pragma once
// A picture loaded with FreeImage, kept in memory and drawn as an OpenGL texture.

#include <string>

#include "ofPixels.h"

template <typename PixelType>
class ofImage_ {
public:
    ofImage_() = default;
    ofImage_(const ofImage_& other);
    ofImage_& operator=(const ofImage_& other);
    ~ofImage_();

    // A path without a folder is taken from the data folder. False when it cannot be read.
    bool load(const std::string& fileName);
    bool save(const std::string& fileName) const;
    void setFromPixels(const ofPixels_<PixelType>& pixels);
    void clear();
    bool isAllocated() const { return pixels.isAllocated(); }

    void resize(int newWidth, int newHeight);
    float getWidth() const { return float(pixels.getWidth()); }
    float getHeight() const { return float(pixels.getHeight()); }
    ofPixels_<PixelType>& getPixels() { return pixels; }
    const ofPixels_<PixelType>& getPixels() const { return pixels; }
    // Call after changing the pixels so that the next draw shows them.
    void update() { textureDirty = true; }

    // The anchor is the point of the picture drawn at the position given to draw.
    void setAnchorPercent(float xPct, float yPct);
    void setAnchorPoint(float x, float y);
    void resetAnchor();

    void draw(float x, float y) const;
    void draw(float x, float y, float w, float h) const;

private:
    void releaseTexture() const;
    void uploadTexture() const;

    ofPixels_<PixelType> pixels;
    bool anchorIsPercent = false;
    float anchorX = 0;
    float anchorY = 0;
    mutable unsigned texture = 0;
    mutable unsigned textureContext = 0;
    mutable bool textureDirty = true;
};

typedef ofImage_<unsigned char> ofImage;
