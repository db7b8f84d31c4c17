#pragma once
// The window-less window: never shown; it only keeps the size it was set up with.

#include "ofAppBaseWindow.h"

class ofAppNoWindow : public ofAppBaseWindow {
public:
    void setup(int width, int height, ofWindowMode mode) override;
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }

private:
    int width = 0;
    int height = 0;
};
