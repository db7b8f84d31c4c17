/*
 * Stores a rectangle as a corner plus a signed size. The edge getters swap ends when width or
 * height is negative, so inside works for a box drawn in either direction.
 */
#pragma once
// An axis-aligned rectangle: top left corner and size, in window pixels.

class ofRectangle {
public:
    ofRectangle() = default;
    ofRectangle(float px, float py, float w, float h) : x(px), y(py), width(w), height(h) {}

    void set(float px, float py, float w, float h) { *this = ofRectangle(px, py, w, h); }
    void setPosition(float px, float py) {
        x = px;
        y = py;
    }
    float getX() const { return x; }
    float getY() const { return y; }
    float getWidth() const { return width; }
    float getHeight() const { return height; }
    // With x 10 and width -4, left is 6 and right is 10.
    float getLeft() const { return width < 0 ? x + width : x; }
    float getRight() const { return width < 0 ? x : x + width; }
    float getTop() const { return height < 0 ? y + height : y; }
    float getBottom() const { return height < 0 ? y : y + height; }
    // Edges included.
    bool inside(float px, float py) const {
        return px >= getLeft() && px <= getRight() && py >= getTop() && py <= getBottom();
    }

    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};
