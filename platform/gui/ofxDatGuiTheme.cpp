/*
 * Fills in every colour of the theme in the constructor, and on init() makes the shared font and
 * picture objects from the file names the theme holds. The constructor calls init() only when
 * asked. To load real files, set font.file, font.size and the picture names first, then call
 * init().
 */
#include "ofxDatGuiTheme.h"

namespace {

// Always returns a new image object, left unloaded when the name is empty. So after init() every
// picture pointer points at an object whatever the names hold; the result of load() is not
// checked.
std::shared_ptr<ofImage> loadPicture(const std::string& file) {
    auto picture = std::make_shared<ofImage>();
    if (!file.empty()) {
        picture->load(file);
    }
    return picture;
}

}  // namespace

ofxDatGuiTheme::ofxDatGuiTheme(bool initialize) {
    color.guiBackground = ofColor::fromHex(0x303030);
    color.label = ofColor::fromHex(0xEEEEEE);
    color.icons = ofColor::fromHex(0xEEEEEE);
    color.background = ofColor::fromHex(0x1A1A1A);
    color.backgroundOnMouseOver = ofColor::fromHex(0x777777);
    color.backgroundOnMouseDown = ofColor::fromHex(0x222222);
    color.inputAreaBackground = ofColor::fromHex(0x303030);
    color.colorPicker.border = ofColor::fromHex(0xEEEEEE);
    color.slider.fill = ofColor::fromHex(0xFFD00B);
    color.slider.text = ofColor::fromHex(0xEEEEEE);
    color.textInput.text = ofColor::fromHex(0xEEEEEE);
    color.textInput.highlight = ofColor::fromHex(0x688EB5);
    color.textInput.backgroundOnActive = ofColor::fromHex(0x272727);
    stripe.button = ofColor::fromHex(0xFFD00B);
    stripe.slider = ofColor::fromHex(0xF8A51F);
    stripe.textInput = ofColor::fromHex(0x1ED36F);
    stripe.label = ofColor::fromHex(0x888888);
    // At this point the file names are still empty, so init() from here yields an empty font
    // object and unloaded pictures.
    if (initialize) {
        init();
    }
}

void ofxDatGuiTheme::init() {
    // A new font object is made on each call; anything still holding the previous shared pointer
    // keeps the old font.
    font.ptr = std::make_shared<ofTrueTypeFont>();
    if (!font.file.empty()) {
        font.ptr->load(font.file, font.size, true, true);
    }
    image.rainbow = loadPicture(image.rainbowFile);
    image.radioOn = loadPicture(image.radioOnFile);
    image.radioOff = loadPicture(image.radioOffFile);
    image.groupOpen = loadPicture(image.groupOpenFile);
    image.groupClosed = loadPicture(image.groupClosedFile);
}
