/*
 * Stores the requested size for getWidth and getHeight; the mode is ignored.
 */
#include "ofAppNoWindow.h"

void ofAppNoWindow::setup(int w, int h, ofWindowMode /*mode*/) {
    width = w;
    height = h;
}
