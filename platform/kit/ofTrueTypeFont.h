#pragma once
// A TrueType font rasterised with FreeType at one size; text is drawn at its baseline.
// A line feed continues one line height lower at the start x; a tab advances four spaces.

#include <string>
#include <vector>

#include "ofRectangle.h"

class ofTrueTypeFont {
public:
    ofTrueTypeFont() = default;
    ofTrueTypeFont(const ofTrueTypeFont&) = delete;
    ofTrueTypeFont& operator=(const ofTrueTypeFont&) = delete;
    ~ofTrueTypeFont();

    // Loads characters 32 to 255 (32 to 127 without the full character set). A path without a
    // folder is taken from the data folder. dpi 0 means 96.
    bool load(const std::string& filename, int fontsize, bool antialiased = true,
              bool fullCharacterSet = true, bool makeContours = false, float simplifyAmt = 0.3f,
              int dpi = 0);
    bool isLoaded() const { return loaded; }
    int getSize() const { return size; }

    void drawString(const std::string& text, float x, float y) const;
    float stringWidth(const std::string& text) const;
    float stringHeight(const std::string& text) const;
    // The box of the drawn pixels of text placed at (x, y).
    ofRectangle getStringBoundingBox(const std::string& text, float x, float y) const;
    float getLineHeight() const { return lineHeight; }
    void setLineHeight(float height) { lineHeight = height; }
    float getSpaceSize() const { return spaceSize; }

    // How the layout places one character: the pen's advance, and the box of its drawn pixels
    // from the pen at the baseline (no pixels when width or height is 0). False for a character
    // the font lacks, which the layout skips; a line feed and a tab follow the rules above.
    struct GlyphMetrics {
        float advance = 0;
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
    };
    bool getGlyphMetrics(unsigned codePoint, GlyphMetrics& metrics) const;

private:
    struct Glyph {
        bool present = false;
        int left = 0;  // from the pen to the bitmap's left edge
        int top = 0;   // from the baseline up to the bitmap's top edge
        int width = 0;
        int height = 0;
        float advance = 0;
        int atlasX = 0;
        int atlasY = 0;
    };
    template <typename Visit>
    void layout(const std::string& text, float x, float y, Visit visit) const;
    void uploadAtlas() const;
    void releaseAtlas() const;

    bool loaded = false;
    int size = 0;
    float lineHeight = 0;
    float spaceSize = 0;
    std::vector<Glyph> glyphs;  // by code point, 0 to 255
    std::vector<unsigned char> atlas;
    int atlasWidth = 0;
    int atlasHeight = 0;
    mutable unsigned texture = 0;
    mutable unsigned textureContext = 0;
};
