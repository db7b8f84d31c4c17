/*
 * Reads back what the current OpenGL context drew as top-down RGBA pixels, and writes such pixels
 * as a PNG file through FreeImage.
 */
#include "kit_window_capture.h"

#include <FreeImage.h>
#include <GL/glew.h>

#include <algorithm>

#include "ofGraphics.h"

ofPixels kitReadWindowPixels(bool backBuffer) {
    ofPixels pixels;
    // Context id 0 means no window; the window's close sets it.
    if (ofGLContextId() == 0) {
        return pixels;
    }
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    int w = viewport[2];
    int h = viewport[3];
    if (w <= 0 || h <= 0) {
        return pixels;
    }
    ofPixels flipped;
    flipped.allocate(size_t(w), size_t(h), 4);
    // Waits for drawing to finish, and alignment 1 packs each row into exactly w × 4 bytes.
    glFinish();
    glReadBuffer(backBuffer ? GL_BACK : GL_FRONT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, flipped.getData());
    // OpenGL's rows start at the bottom.
    pixels.allocate(size_t(w), size_t(h), 4);
    size_t row = size_t(w) * 4;
    for (int y = 0; y < h; ++y) {
        // OpenGL row h-1-y becomes row y; with h = 120, GL row 119 becomes the top row.
        std::copy_n(flipped.getData() + size_t(h - 1 - y) * row, row, pixels.getData() + y * row);
    }
    return pixels;
}

bool kitSavePixelsPng(const ofPixels& pixels, const std::string& path) {
    if (!pixels.isAllocated() || pixels.getNumChannels() != 4) {
        return false;
    }
    unsigned w = unsigned(pixels.getWidth());
    unsigned h = unsigned(pixels.getHeight());
    FIBITMAP* bitmap = FreeImage_Allocate(int(w), int(h), 32);
    if (bitmap == nullptr) {
        return false;
    }
    for (unsigned y = 0; y < h; ++y) {
        // FreeImage's scanline 0 is the bottom, so rows flip again; alpha is written as 255,
        // making the PNG opaque.
        BYTE* dst = FreeImage_GetScanLine(bitmap, int(h - 1 - y));
        const unsigned char* src = pixels.getData() + size_t(y) * w * 4;
        for (unsigned x = 0; x < w; ++x) {
            dst[4 * x + FI_RGBA_RED] = src[4 * x + 0];
            dst[4 * x + FI_RGBA_GREEN] = src[4 * x + 1];
            dst[4 * x + FI_RGBA_BLUE] = src[4 * x + 2];
            dst[4 * x + FI_RGBA_ALPHA] = 255;
        }
    }
    bool saved = FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0) != 0;
    FreeImage_Unload(bitmap);
    return saved;
}
