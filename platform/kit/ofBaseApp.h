#pragma once
// The application object the main loop drives: setup, then update and draw each frame, then exit.

#include <string>
#include <vector>

#include "ofEvents.h"

class ofHttpResponse;

// Files dropped onto the window, and where.
struct ofDragInfo {
    std::vector<std::string> files;
    struct {
        float x = 0;
        float y = 0;
    } position;
};

class ofBaseApp {
public:
    virtual ~ofBaseApp() = default;

    virtual void setup() {}
    virtual void update() {}
    virtual void draw() {}
    virtual void exit() {}

    virtual void windowResized(int /*w*/, int /*h*/) {}
    virtual void keyPressed(int /*key*/) {}
    virtual void keyReleased(int /*key*/) {}
    virtual void keyPressed(ofKeyEventArgs& key) { keyPressed(key.key); }
    virtual void keyReleased(ofKeyEventArgs& key) { keyReleased(key.key); }
    virtual void mouseMoved(int /*x*/, int /*y*/) {}
    virtual void mouseDragged(int /*x*/, int /*y*/, int /*button*/) {}
    virtual void mousePressed(int /*x*/, int /*y*/, int /*button*/) {}
    virtual void mouseReleased(int /*x*/, int /*y*/, int /*button*/) {}
    virtual void mouseScrolled(int /*x*/, int /*y*/, float /*scrollX*/, float /*scrollY*/) {}
    virtual void dragEvent(ofDragInfo /*dragInfo*/) {}
    virtual void urlResponse(ofHttpResponse& /*response*/) {}
};
