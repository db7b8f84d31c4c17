/*
 * Loads a font with FreeType into per-character metrics and one greyscale atlas held in memory,
 * then draws text as textured quads cut from that atlas. load renders each character, packs the
 * bitmaps in rows 512 pixels wide and copies them into the atlas. layout walks a string's code
 * points and hands each present glyph, with its pixel position, to a visitor; drawString and
 * getStringBoundingBox both use it. The GL texture is made on the first draw and made again when
 * the current context id differs from the one it was made in.
 */
#include "ofTrueTypeFont.h"

#include <GL/glew.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <utf8cpp/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ofGraphics.h"
#include "ofKitTestControls.h"
#include "ofUtils.h"
#include "pelorin_build_settings.h"

namespace {

// One empty pixel separates neighbouring glyphs and rows in the atlas.
const int kGlyphPadding = 1;
const int kAtlasWidth = 512;

std::function<void(const std::string&, float, float)> drawnTextHook;  // tests only

// Code points of text; a byte that does not start valid UTF-8 is skipped.
std::vector<unsigned> codePoints(const std::string& text) {
    std::vector<unsigned> out;
    auto it = text.begin();
    while (it != text.end()) {
        try {
            out.push_back(utf8::next(it, text.end()));
        } catch (const utf8::exception&) {
            // On a decoding error, one byte is skipped and decoding resumes there, so a stray byte
            // between two letters yields just the two letters.
            ++it;
        }
    }
    return out;
}

}  // namespace

ofTrueTypeFont::~ofTrueTypeFont() {
    releaseAtlas();
}

bool ofTrueTypeFont::load(const std::string& filename, int fontsize, bool antialiased,
                          bool fullCharacterSet, bool /*makeContours*/, float /*simplifyAmt*/,
                          int dpi) {
    // The old texture is freed and loaded cleared first, so a failed load leaves an unusable font
    // rather than a mix of old and new glyphs.
    releaseAtlas();
    loaded = false;
    // The table always covers code points 0 to 255, even when only characters up to 127 are
    // rendered.
    glyphs.assign(256, Glyph());
    if (dpi <= 0) {
        dpi = 96;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        return false;
    }
    FT_Face face = nullptr;
    std::string path = ofToDataPath(filename);
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return false;
    }
    // FreeType sizes are 26.6 fixed point, so shifting by 6 multiplies by 64; size 12 becomes 768.
    FT_Set_Char_Size(face, fontsize << 6, fontsize << 6, FT_UInt(dpi), FT_UInt(dpi));
    size = fontsize;
    lineHeight = float(face->size->metrics.height) / 64.f;

    // Render each glyph and place it in rows of the atlas.
    std::vector<std::vector<unsigned char>> bitmaps(256);
    int penX = 0;
    int penY = 0;
    int rowHeight = 0;
    // Control characters below 32 get no glyph; layout treats only line feed and tab specially.
    unsigned last = fullCharacterSet ? 255 : 127;
    FT_Int32 flags = FT_LOAD_RENDER | (antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    for (unsigned c = 32; c <= last; ++c) {
        // Characters the face maps to glyph index 0 stay absent.
        if (FT_Get_Char_Index(face, c) == 0 || FT_Load_Char(face, c, flags) != 0) {
            continue;
        }
        FT_GlyphSlot slot = face->glyph;
        Glyph& g = glyphs[c];
        g.present = true;
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = int(slot->bitmap.width);
        g.height = int(slot->bitmap.rows);
        g.advance = float(slot->advance.x) / 64.f;
        std::vector<unsigned char>& bits = bitmaps[c];
        bits.resize(size_t(g.width) * g.height);
        for (int y = 0; y < g.height; ++y) {
            // pitch is the byte length of a bitmap row and can exceed its width.
            const unsigned char* row = slot->bitmap.buffer + y * slot->bitmap.pitch;
            for (int x = 0; x < g.width; ++x) {
                // Mono bitmaps pack eight pixels per byte, high bit first, and are widened to 0 or
                // 255; pixel 10 is bit 5 of byte 1.
                unsigned char v = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                      ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0)
                                      : row[x];
                bits[size_t(y) * g.width + x] = v;
            }
        }
        // With penX 500 and a glyph 12 wide, 500 + 12 + 1 exceeds 512, so the glyph starts a new
        // row below the tallest glyph of the current one.
        if (penX + g.width + kGlyphPadding > kAtlasWidth) {
            penX = 0;
            penY += rowHeight + kGlyphPadding;
            rowHeight = 0;
        }
        g.atlasX = penX;
        g.atlasY = penY;
        penX += g.width + kGlyphPadding;
        rowHeight = std::max(rowHeight, g.height);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    atlasWidth = kAtlasWidth;
    atlasHeight = penY + rowHeight + kGlyphPadding;
    atlas.assign(size_t(atlasWidth) * atlasHeight, 0);
    for (unsigned c = 32; c <= last; ++c) {
        const Glyph& g = glyphs[c];
        // Absent glyphs have no bitmap, so the present check guards the copy.
        for (int y = 0; g.present && y < g.height; ++y) {
            std::copy_n(&bitmaps[c][size_t(y) * g.width], g.width,
                        &atlas[size_t(g.atlasY + y) * atlasWidth + g.atlasX]);
        }
    }
    // A font without a space uses its point size as the space width.
    spaceSize = glyphs[' '].present ? glyphs[' '].advance : float(fontsize);
    loaded = true;
    return true;
}

template <typename Visit>
void ofTrueTypeFont::layout(const std::string& text, float x, float y, Visit visit) const {
    float penX = x;
    float penY = y;
    for (unsigned c : codePoints(text)) {
        if (c == '\n') {
            penY += lineHeight;
            penX = x;
        } else if (c == '\t') {
            penX += 4 * spaceSize;
        } else if (c < glyphs.size() && glyphs[c].present) {
            const Glyph& g = glyphs[c];
            // The pen is rounded before adding the bitmap offsets, and top is subtracted because y
            // grows downward; with the pen at (10.6, 50), left 1 and top 9, the bitmap's corner is
            // (12, 41).
            visit(g, std::round(penX) + g.left, std::round(penY) - g.top);
            penX += g.advance;
        }
    }
}

void ofTrueTypeFont::drawString(const std::string& text, float x, float y) const {
    // The hook runs before the context check, so it sees text even when nothing can be drawn.
    if (drawnTextHook && loaded) {
        drawnTextHook(text, x, y);
    }
    if (!loaded || ofGLContextId() == 0) {
        return;
    }
    uploadAtlas();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Modulate multiplies the alpha texture by the current colour, so text takes the current draw
    // colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBegin(GL_QUADS);
    float sx = 1.f / float(atlasWidth);
    float sy = 1.f / float(atlasHeight);
    layout(text, x, y, [&](const Glyph& g, float left, float top) {
        // Glyphs without pixels, such as space, add no quad, but layout still advances the pen
        // past them.
        if (g.width == 0 || g.height == 0) {
            return;
        }
        float u0 = g.atlasX * sx;
        float v0 = g.atlasY * sy;
        float u1 = (g.atlasX + g.width) * sx;
        float v1 = (g.atlasY + g.height) * sy;
        glTexCoord2f(u0, v0);
        glVertex2f(left, top);
        glTexCoord2f(u1, v0);
        glVertex2f(left + g.width, top);
        glTexCoord2f(u1, v1);
        glVertex2f(left + g.width, top + g.height);
        glTexCoord2f(u0, v1);
        glVertex2f(left, top + g.height);
    });
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

ofRectangle ofTrueTypeFont::getStringBoundingBox(const std::string& text, float x, float y) const {
    if (!loaded) {
        return ofRectangle(x, y, 0, 0);
    }
    // Starting min at the largest float and max at the lowest lets the first glyph set the box.
    float minX = std::numeric_limits<float>::max();
    float minY = minX;
    float maxX = std::numeric_limits<float>::lowest();
    float maxY = maxX;
    layout(text, x, y, [&](const Glyph& g, float left, float top) {
        if (g.width == 0 || g.height == 0) {
            return;
        }
        minX = std::min(minX, left);
        minY = std::min(minY, top);
        maxX = std::max(maxX, left + g.width);
        maxY = std::max(maxY, top + g.height);
    });
    // If no glyph had pixels, as with a string of spaces, the box is empty at (x, y).
    if (minX > maxX) {
        return ofRectangle(x, y, 0, 0);
    }
    return ofRectangle(minX, minY, maxX - minX, maxY - minY);
}

bool ofTrueTypeFont::getGlyphMetrics(unsigned codePoint, GlyphMetrics& metrics) const {
    if (!loaded || codePoint >= glyphs.size() || !glyphs[codePoint].present) {
        return false;
    }
    const Glyph& g = glyphs[codePoint];
    metrics = {g.advance, g.left, g.top, g.width, g.height};
    return true;
}

float ofTrueTypeFont::stringWidth(const std::string& text) const {
    // This is the width of the drawn pixels, so leading and trailing spaces add nothing.
    return getStringBoundingBox(text, 0, 0).width;
}

float ofTrueTypeFont::stringHeight(const std::string& text) const {
    return getStringBoundingBox(text, 0, 0).height;
}

void ofTrueTypeFont::uploadAtlas() const {
    // An existing texture is reused only in the context it was made in.
    if (texture != 0 && textureContext == ofGLContextId()) {
        return;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    texture = name;
    textureContext = ofGLContextId();
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The atlas has one byte per pixel in tightly packed rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, atlasWidth, atlasHeight, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 atlas.data());
}

void ofTrueTypeFont::releaseAtlas() const {
    // The texture is deleted only in its own context; otherwise its name is just forgotten.
    if (texture != 0 && textureContext == ofGLContextId()) {
        GLuint name = texture;
        glDeleteTextures(1, &name);
    }
    texture = 0;
    textureContext = 0;
}

namespace ofkittest {

void setDrawnTextHook(std::function<void(const std::string& text, float x, float y)> hook) {
    // The hook is kept only when PELORIN_TEST_HOOKS is nonzero; otherwise it is cleared and
    // drawString never calls it.
    drawnTextHook = PELORIN_TEST_HOOKS ? std::move(hook) : nullptr;
}

}  // namespace ofkittest
