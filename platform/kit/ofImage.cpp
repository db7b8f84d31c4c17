/*
 * Holds a picture as top-down RGBA pixels in an ofPixels_ and draws it through an OpenGL texture
 * made only when needed. load, save and resize go through FreeImage bitmaps, which fromBitmap and
 * toBitmap convert to and from that pixel layout. Any change to the pixels sets textureDirty. draw
 * calls uploadTexture, which makes a texture name in the current context when none fits and sends
 * the pixels again only while they are dirty. A texture belongs to the context id it was made in
 * and is deleted only while that context is current.
 */
#include "ofImage.h"

#include <FreeImage.h>
#include <GL/glew.h>

#include <cstring>
#include <mutex>

#include "ofGraphics.h"
#include "ofUtils.h"

namespace {

// call_once runs FreeImage's setup once per process, even when several threads load images at the
// same time.
void initialiseFreeImage() {
    static std::once_flag once;
    std::call_once(once, [] { FreeImage_Initialise(); });
}

// FreeImage keeps rows bottom-up and, on this machine, channels as BGRA.
void fromBitmap(FIBITMAP* bitmap, ofPixels& out) {
    // Expects a 32-bit bitmap: both callers pass one, made by FreeImage_ConvertTo32Bits or by
    // toBitmap.
    unsigned w = FreeImage_GetWidth(bitmap);
    unsigned h = FreeImage_GetHeight(bitmap);
    out.allocate(w, h, 4);
    for (unsigned y = 0; y < h; ++y) {
        // Output row y is read from scanline h-1-y, so in a 4-row picture row 0 comes from
        // scanline 3.
        const BYTE* src = FreeImage_GetScanLine(bitmap, int(h - 1 - y));
        unsigned char* dst = out.getData() + size_t(y) * w * 4;
        for (unsigned x = 0; x < w; ++x) {
            // The FI_RGBA_* offsets find each channel wherever FreeImage stores it, giving RGBA
            // order in out.
            dst[4 * x + 0] = src[4 * x + FI_RGBA_RED];
            dst[4 * x + 1] = src[4 * x + FI_RGBA_GREEN];
            dst[4 * x + 2] = src[4 * x + FI_RGBA_BLUE];
            dst[4 * x + 3] = src[4 * x + FI_RGBA_ALPHA];
        }
    }
}

FIBITMAP* toBitmap(const ofPixels& in) {
    unsigned w = unsigned(in.getWidth());
    unsigned h = unsigned(in.getHeight());
    // A 32-bit bitmap has 4 bytes per pixel, which matches the 4 * x indexing below. A null result
    // goes to the caller, which must unload any bitmap it gets.
    FIBITMAP* bitmap = FreeImage_Allocate(int(w), int(h), 32);
    if (bitmap == nullptr) {
        return nullptr;
    }
    for (unsigned y = 0; y < h; ++y) {
        BYTE* dst = FreeImage_GetScanLine(bitmap, int(h - 1 - y));
        for (unsigned x = 0; x < w; ++x) {
            ofColor c = in.getColor(x, y);
            dst[4 * x + FI_RGBA_RED] = c.r;
            dst[4 * x + FI_RGBA_GREEN] = c.g;
            dst[4 * x + FI_RGBA_BLUE] = c.b;
            dst[4 * x + FI_RGBA_ALPHA] = c.a;
        }
    }
    return bitmap;
}

}  // namespace

// The texture name is not copied: the copy starts with none and dirty, so each object deletes only
// the name it made.
template <typename P>
ofImage_<P>::ofImage_(const ofImage_& other)
    : pixels(other.pixels),
      anchorIsPercent(other.anchorIsPercent),
      anchorX(other.anchorX),
      anchorY(other.anchorY) {}

template <typename P>
ofImage_<P>& ofImage_<P>::operator=(const ofImage_& other) {
    if (this != &other) {
        // Releases the old texture before the new pixels replace the old ones; the self check
        // keeps an image from dropping its own texture.
        releaseTexture();
        pixels = other.pixels;
        anchorIsPercent = other.anchorIsPercent;
        anchorX = other.anchorX;
        anchorY = other.anchorY;
        textureDirty = true;
    }
    return *this;
}

template <typename P>
ofImage_<P>::~ofImage_() {
    releaseTexture();
}

template <typename P>
bool ofImage_<P>::load(const std::string& fileName) {
    initialiseFreeImage();
    std::string path = ofToDataPath(fileName);
    // Takes the type from the file's content first, and from the file name's extension only when
    // that fails.
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(path.c_str());
    }
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        // On any failure, the pixels already held stay as they were.
        return false;
    }
    FIBITMAP* loaded = FreeImage_Load(format, path.c_str(), 0);
    if (loaded == nullptr) {
        return false;
    }
    // Every format is turned into 32 bits so fromBitmap can read four bytes per pixel; the loaded
    // bitmap is freed whether or not the conversion works.
    FIBITMAP* rgba = FreeImage_ConvertTo32Bits(loaded);
    FreeImage_Unload(loaded);
    if (rgba == nullptr) {
        return false;
    }
    fromBitmap(rgba, pixels);
    FreeImage_Unload(rgba);
    // The texture name is kept, and the dirty flag makes the next draw upload the new pixels into
    // it.
    textureDirty = true;
    return true;
}

template <typename P>
bool ofImage_<P>::save(const std::string& fileName) const {
    initialiseFreeImage();
    if (!pixels.isAllocated()) {
        return false;
    }
    FIBITMAP* bitmap = toBitmap(pixels);
    if (bitmap == nullptr) {
        return false;
    }
    std::string path = ofToDataPath(fileName);
    // Always saves as PNG, whatever extension the name has.
    bool saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0) != 0;
    FreeImage_Unload(bitmap);
    return saved;
}

template <typename P>
void ofImage_<P>::setFromPixels(const ofPixels_<P>& source) {
    pixels = source;
    textureDirty = true;
}

template <typename P>
void ofImage_<P>::clear() {
    releaseTexture();
    pixels.clear();
}

template <typename P>
void ofImage_<P>::resize(int newWidth, int newHeight) {
    // Nothing changes for an empty image or for a size of zero or less.
    if (!pixels.isAllocated() || newWidth <= 0 || newHeight <= 0) {
        return;
    }
    initialiseFreeImage();
    FIBITMAP* bitmap = toBitmap(pixels);
    if (bitmap == nullptr) {
        return;
    }
    // Bicubic rescale of the 32-bit copy; if it fails, the old pixels stay.
    FIBITMAP* scaled = FreeImage_Rescale(bitmap, newWidth, newHeight, FILTER_BICUBIC);
    FreeImage_Unload(bitmap);
    if (scaled == nullptr) {
        return;
    }
    fromBitmap(scaled, pixels);
    FreeImage_Unload(scaled);
    textureDirty = true;
}

template <typename P>
void ofImage_<P>::setAnchorPercent(float xPct, float yPct) {
    // A percent anchor is a fraction of the drawn size, worked out at each draw.
    anchorIsPercent = true;
    anchorX = xPct;
    anchorY = yPct;
}

template <typename P>
void ofImage_<P>::setAnchorPoint(float x, float y) {
    anchorIsPercent = false;
    anchorX = x;
    anchorY = y;
}

template <typename P>
void ofImage_<P>::resetAnchor() {
    setAnchorPoint(0, 0);
}

// Declared const, with mutable fields, so that the const draw and the destructor can manage the
// texture.
template <typename P>
void ofImage_<P>::releaseTexture() const {
    // A name made in another context is forgotten without glDeleteTextures, which would act on the
    // current context's names.
    if (texture != 0 && textureContext == ofGLContextId()) {
        GLuint name = texture;
        glDeleteTextures(1, &name);
    }
    texture = 0;
    textureContext = 0;
    textureDirty = true;
}

template <typename P>
void ofImage_<P>::uploadTexture() const {
    // A texture from a context that is no longer current is dropped, and a new one is made in this
    // context.
    if (texture != 0 && textureContext != ofGLContextId()) {
        texture = 0;  // made in a context that is gone
    }
    if (texture == 0) {
        GLuint name = 0;
        glGenTextures(1, &name);
        texture = name;
        textureContext = ofGLContextId();
        textureDirty = true;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    // Parameters and pixels go to OpenGL only while dirty; otherwise the bound texture is drawn as
    // it is.
    if (textureDirty) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // One-byte alignment lets rows of any width be read without padding.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Sends the whole picture as 8-bit RGBA, the layout fromBitmap produces.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(pixels.getWidth()),
                     GLsizei(pixels.getHeight()), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.getData());
        textureDirty = false;
    }
}

template <typename P>
void ofImage_<P>::draw(float x, float y) const {
    // Draws the picture at its own pixel size.
    draw(x, y, getWidth(), getHeight());
}

template <typename P>
void ofImage_<P>::draw(float x, float y, float w, float h) const {
    // Without pixels or without a context, nothing is drawn and no texture is made.
    if (!pixels.isAllocated() || ofGLContextId() == 0) {
        return;
    }
    // A percent anchor scales with the drawn size: 0.5 at a width of 200 moves the picture 100 to
    // the left, centring it on x.
    float ax = anchorIsPercent ? anchorX * w : anchorX;
    float ay = anchorIsPercent ? anchorY * h : anchorY;
    x -= ax;
    y -= ay;
    uploadTexture();
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Pictures are tinted by the current colour, as in the kit.
    glBegin(GL_QUADS);
    // Texture row 0 is the first pixel row, the top of the picture, so t 0 goes to the top edge at
    // y.
    glTexCoord2f(0, 0);
    glVertex2f(x, y);
    glTexCoord2f(1, 0);
    glVertex2f(x + w, y);
    glTexCoord2f(1, 1);
    glVertex2f(x + w, y + h);
    glTexCoord2f(0, 1);
    glVertex2f(x, y + h);
    glEnd();
    // Texturing is turned off and the texture unbound afterwards, so shapes drawn later are not
    // textured.
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
}
// Explicit instantiation for unsigned char, the only pixel type whose members are compiled here.
template class ofImage_<unsigned char>;
