/*
 * Loads g/icon.png and, only when it has four channels, scales a copy to each of seven squares
 * from 256 down to 16 pixels; otherwise returns an empty group.
 */
#include "WizardIcon.h"

#include "ofImage.h"

std::vector<ofPixels> iconGroup() {
    ofImage source;
    if (!source.load("g/icon.png") || source.getPixels().getNumChannels() != 4) {
        return {};
    }
    std::vector<ofPixels> sizes;
    for (int size : {256, 128, 64, 48, 32, 24, 16}) {
        ofImage image = source;
        image.resize(size, size);
        sizes.push_back(image.getPixels());
    }
    return sizes;
}
