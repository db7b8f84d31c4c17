/*
 * Keeps one drawing style in file-level state: colour, fill, line width, circle resolution,
 * blending and smoothing. Shapes become vertex lists drawn with immediate-mode OpenGL. Colour,
 * blending and smoothing reach OpenGL as soon as they are set, while fill, line width and
 * resolution are read only when a shape is built. Every OpenGL call waits on a nonzero id from
 * ofSetGLContextId, so a style can be set before a window exists; applyStyle then sends it at each
 * draw, at ofPopStyle and at ofSetupScreenOrtho. Rectangles, rounded rectangles and circles become
 * convex outlines for drawOutline, and lines become quads.
 */
#include "ofGraphics.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// These are the values ofPushStyle saves and ofPopStyle restores; the defaults are what a fresh
// program draws with.
struct Style {
    ofColor color = ofColor(255, 255, 255);
    bool fill = true;
    float lineWidth = 1;
    int circleResolution = 48;
    bool blending = true;
    bool smoothing = false;
};

Style style;
// Saved styles, with the last one pushed at the back; popping an empty stack changes nothing.
std::vector<Style> styleStack;
// ofBackground only records this and ofGetBackgroundColor reads it back; the clear itself happens
// in ofClear.
ofColor background(200, 200, 200);
// Zero means no OpenGL context, and every helper below that touches OpenGL checks this first.
unsigned contextId = 0;

bool haveContext() {
    return contextId != 0;
}

void applyBlending() {
    if (!haveContext()) {
        return;
    }
    if (style.blending) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

void applyColor() {
    if (haveContext()) {
        glColor4ub(style.color.r, style.color.g, style.color.b, style.color.a);
    }
}

// Smoothing uses the window's multisampling.
void applySmoothing() {
    if (!haveContext()) {
        return;
    }
    if (style.smoothing) {
        glEnable(GL_MULTISAMPLE);
    } else {
        glDisable(GL_MULTISAMPLE);
    }
}

// Sends blending and smoothing before the colour; all three do nothing without a context.
void applyStyle() {
    applyBlending();
    applySmoothing();
    applyColor();
}

// A line as a quad of the line width; the half-pixel shift puts a 1-pixel axis-aligned line
// exactly on one row or column of pixels.
void lineQuad(float x1, float y1, float x2, float y2, float width) {
    float dx = x2 - x1;
    float dy = y2 - y1;
    float length = std::sqrt(dx * dx + dy * dy);
    // A line of zero length has no direction, so nothing is drawn.
    if (length <= 0) {
        return;
    }
    // (nx, ny) is the perpendicular at half the width: from (0,0) to (10,0) at width 1, the length
    // is 10, nx is 0 and ny is 0.5, so after the shift the quad spans y 0 to 1.
    float nx = -dy / length * width * 0.5f;
    float ny = dx / length * width * 0.5f;
    x1 += 0.5f;
    y1 += 0.5f;
    x2 += 0.5f;
    y2 += 0.5f;
    glBegin(GL_QUADS);
    glVertex2f(x1 + nx, y1 + ny);
    glVertex2f(x2 + nx, y2 + ny);
    glVertex2f(x2 - nx, y2 - ny);
    glVertex2f(x1 - nx, y1 - ny);
    glEnd();
}

// Appends segments + 1 points from angle from to angle to, both ends included; 12 segments over a
// quarter turn give a point every 7.5 degrees.
void arcPoints(std::vector<float>& out, float cx, float cy, float r, float from, float to,
               int segments) {
    for (int i = 0; i <= segments; ++i) {
        float a = from + (to - from) * float(i) / float(segments);
        out.push_back(cx + r * std::cos(a));
        out.push_back(cy + r * std::sin(a));
    }
}

// Fills a convex outline given as x, y pairs, or strokes it when fill is off.
void drawOutline(const std::vector<float>& points) {
    // Fewer than three points (six floats) make no shape.
    if (!haveContext() || points.size() < 6) {
        return;
    }
    applyStyle();
    size_t n = points.size() / 2;
    if (style.fill) {
        glBegin(GL_POLYGON);
        for (size_t i = 0; i < n; ++i) {
            glVertex2f(points[2 * i], points[2 * i + 1]);
        }
        glEnd();
        return;
    }
    // Without fill, each edge becomes a line quad, and j wraps to 0 so the last point joins the
    // first.
    for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        lineQuad(points[2 * i], points[2 * i + 1], points[2 * j], points[2 * j + 1],
                 style.lineWidth);
    }
}

}  // namespace

void ofBackground(int r, int g, int b, int a) {
    ofBackground(ofColor(r, g, b, a));
}
void ofBackground(int gray, int a) {
    ofBackground(ofColor(gray, gray, gray, a));
}
void ofBackground(const ofColor& c) {
    background = c;
    ofClear(c);
}
void ofBackgroundHex(int hexColor, int alpha) {
    ofBackground(ofColor::fromHex(hexColor, alpha));
}
ofColor ofGetBackgroundColor() {
    return background;
}

void ofClear(const ofColor& c) {
    if (!haveContext()) {
        return;
    }
    // OpenGL takes channels from 0 to 1, so 200 becomes about 0.78.
    glClearColor(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ofSetColor(int r, int g, int b) {
    ofSetColor(ofColor(r, g, b));
}
void ofSetColor(int r, int g, int b, int a) {
    ofSetColor(ofColor(r, g, b, a));
}
void ofSetColor(int gray) {
    ofSetColor(ofColor(gray, gray, gray));
}
// The colour goes to OpenGL at once, so it affects what is drawn next and also tints images.
void ofSetColor(const ofColor& c) {
    style.color = c;
    applyColor();
}
void ofSetHexColor(int hexColor) {
    ofSetColor(ofColor::fromHex(hexColor));
}
ofColor ofGetColor() {
    return style.color;
}

void ofFill() {
    style.fill = true;
}
void ofNoFill() {
    style.fill = false;
}
bool ofGetFill() {
    return style.fill;
}
void ofSetLineWidth(float lineWidth) {
    // Negative widths become 0, and a width of 0 gives a quad of no area.
    style.lineWidth = std::max(0.f, lineWidth);
}
float ofGetLineWidth() {
    return style.lineWidth;
}
void ofSetCircleResolution(int resolution) {
    // At least three points, so a circle is never less than a triangle.
    style.circleResolution = std::max(3, resolution);
}

void ofEnableAlphaBlending() {
    style.blending = true;
    applyBlending();
}
void ofDisableAlphaBlending() {
    style.blending = false;
    applyBlending();
}
void ofEnableSmoothing() {
    style.smoothing = true;
    applySmoothing();
}
void ofDisableSmoothing() {
    style.smoothing = false;
    applySmoothing();
}

void ofPushStyle() {
    styleStack.push_back(style);
}
void ofPopStyle() {
    if (styleStack.empty()) {
        return;
    }
    style = styleStack.back();
    styleStack.pop_back();
    // Sends the restored blending, smoothing and colour to OpenGL, since the popped values may
    // differ from the current ones.
    applyStyle();
}

void ofDrawRectangle(float x, float y, float w, float h) {
    // Filled, the shape spans x to x+w; the outline below runs through the last pixel column and
    // row instead, so x 0 and w 10 stroke columns 0 and 9 once lineQuad adds its half pixel.
    if (style.fill) {
        drawOutline({x, y, x + w, y, x + w, y + h, x, y + h});
        return;
    }
    // An outline drawn inside the pixels of the rectangle, as its border.
    drawOutline({x, y, x + w - 1, y, x + w - 1, y + h - 1, x, y + h - 1});
}
void ofDrawRectangle(const ofRectangle& r) {
    ofDrawRectangle(r.x, r.y, r.width, r.height);
}

void ofDrawRectRounded(float x, float y, float w, float h, float radius) {
    // Keeps the radius between 0 and half the shorter side: w 100, h 40 and radius 30 give 20.
    radius = std::max(0.f, std::min(radius, std::min(w, h) * 0.5f));
    if (radius <= 0) {
        ofDrawRectangle(x, y, w, h);
        return;
    }
    const float pi = 3.14159265f;
    // Each corner gets a quarter of the circle resolution: 48 gives 12 segments, 13 points per arc
    // and 52 points in all.
    int segments = std::max(2, style.circleResolution / 4);
    std::vector<float> points;
    // The corners go clockwise on screen from the top right, and each arc begins where the
    // straight edge before it ends, so drawOutline joins them with straight sides.
    arcPoints(points, x + w - radius, y + radius, radius, -pi / 2, 0, segments);
    arcPoints(points, x + w - radius, y + h - radius, radius, 0, pi / 2, segments);
    arcPoints(points, x + radius, y + h - radius, radius, pi / 2, pi, segments);
    arcPoints(points, x + radius, y + radius, radius, pi, 1.5f * pi, segments);
    drawOutline(points);
}

void ofDrawCircle(float x, float y, float radius) {
    const float pi = 3.14159265f;
    std::vector<float> points;
    // At resolution 48 the arc yields 49 points, and dropping the repeat leaves 48 distinct
    // vertices.
    arcPoints(points, x, y, radius, 0, 2 * pi, style.circleResolution);
    points.resize(points.size() - 2);  // the last point repeats the first
    drawOutline(points);
}

void ofDrawLine(float x1, float y1, float x2, float y2) {
    if (!haveContext()) {
        return;
    }
    // The style is applied here because lineQuad, unlike drawOutline, does not apply it itself.
    applyStyle();
    lineQuad(x1, y1, x2, y2, style.lineWidth);
}

void ofSetupScreenOrtho(float width, float height, float nearDist, float farDist) {
    if (!haveContext()) {
        return;
    }
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // A negative size takes the viewport's own width or height, as the defaults do.
    if (width < 0) {
        width = float(viewport[2]);
    }
    if (height < 0) {
        height = float(viewport[3]);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top 0 and bottom height flip the y axis, putting the origin at the top left with y growing
    // downward.
    glOrtho(0, width, height, 0, nearDist, farDist);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With the depth test and culling off, flat shapes overlap in drawing order, whichever way
    // they wind.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // The current style follows the new projection, so a context that has just become current
    // draws with it.
    applyStyle();
}

unsigned ofGLContextId() {
    return contextId;
}
void ofSetGLContextId(unsigned id) {
    contextId = id;
    if (id != 0) {
        // Rows of pixels are packed and unpacked without padding to four bytes, whatever their
        // width.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
}
