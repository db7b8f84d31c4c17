/*
 * Keeps four channels of PixelType, opaque white by default, filled from floats by plain casts
 * that drop any fraction, so 127.9 becomes 127 with no rounding. The hex helpers pack red, green
 * and blue as 0xRRGGBB and keep alpha apart. Equality compares all four channels.
 */
#pragma once
// An RGBA colour with 8-bit channels.

template <typename PixelType>
class ofColor_ {
public:
    ofColor_() = default;
    ofColor_(float red, float green, float blue, float alpha = 255)
        : r(static_cast<PixelType>(red)),
          g(static_cast<PixelType>(green)),
          b(static_cast<PixelType>(blue)),
          a(static_cast<PixelType>(alpha)) {}
    // Grey: the one value goes to red, green and blue.
    explicit ofColor_(float gray, float alpha = 255) : ofColor_(gray, gray, gray, alpha) {}

    static ofColor_ fromHex(int hexColor, float alpha = 255) {
        ofColor_ c;
        c.setHex(hexColor, alpha);
        return c;
    }
    void set(float red, float green, float blue, float alpha = 255) {
        *this = ofColor_(red, green, blue, alpha);
    }
    // Example: 0x336699 gives r 0x33, g 0x66, b 0x99; the masks drop any bits above the low 24.
    void setHex(int hexColor, float alpha = 255) {
        r = static_cast<PixelType>((hexColor >> 16) & 0xff);
        g = static_cast<PixelType>((hexColor >> 8) & 0xff);
        b = static_cast<PixelType>(hexColor & 0xff);
        a = static_cast<PixelType>(alpha);
    }
    // Alpha is left out, so after setHex(0x336699, 10) this still returns 0x336699.
    int getHex() const { return (int(r) << 16) | (int(g) << 8) | int(b); }

    bool operator==(const ofColor_& o) const {
        return r == o.r && g == o.g && b == o.b && a == o.a;
    }
    bool operator!=(const ofColor_& o) const { return !(*this == o); }

    static const ofColor_ white;
    static const ofColor_ black;

    PixelType r = 255;
    PixelType g = 255;
    PixelType b = 255;
    PixelType a = 255;
};

// Both constants take the default alpha of 255.
template <typename PixelType>
const ofColor_<PixelType> ofColor_<PixelType>::white(255, 255, 255);
template <typename PixelType>
const ofColor_<PixelType> ofColor_<PixelType>::black(0, 0, 0);

typedef ofColor_<unsigned char> ofColor;
