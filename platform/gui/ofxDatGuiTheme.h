#pragma once
// The look of the widgets: colours, sizes, the label font and the pictures. A theme is built
// with the toolkit's defaults; init() loads the font and pictures that it names.

#include <memory>
#include <string>

#include "ofColor.h"
#include "ofImage.h"
#include "ofTrueTypeFont.h"

class ofxDatGuiTheme {
public:
    // With initialize true the defaults are loaded at once.
    explicit ofxDatGuiTheme(bool initialize = false);
    virtual ~ofxDatGuiTheme() = default;

    // Loads font.file at font.size and the pictures of image.
    void init();

    struct {
        ofColor guiBackground;
        ofColor label;
        ofColor icons;
        ofColor background;
        ofColor backgroundOnMouseOver;
        ofColor backgroundOnMouseDown;
        ofColor inputAreaBackground;
        struct {
            ofColor border;
        } colorPicker;
        struct {
            ofColor fill;
            ofColor text;
        } slider;
        struct {
            ofColor text;
            ofColor highlight;
            ofColor backgroundOnActive;
        } textInput;
    } color;

    struct {
        bool visible = true;
        float width = 2;
        ofColor button;
        ofColor slider;
        ofColor textInput;
        ofColor label;
    } stripe;

    struct {
        int width = 320;
        int height = 26;
        int padding = 2;
        int vMargin = 1;
        float labelWidth = 0.35f;  // up to 1 a fraction of the width, above 1 pixels
        float labelMargin = 12;
        bool upperCaseLabels = true;
        struct {
            bool forceUpperCase = true;
        } textInput;
    } layout;

    struct {
        int size = 6;
        std::string file;
        std::shared_ptr<ofTrueTypeFont> ptr;
    } font;

    struct {
        std::string rainbowFile;
        std::string radioOnFile;
        std::string radioOffFile;
        std::string groupOpenFile;
        std::string groupClosedFile;
        std::shared_ptr<ofImage> rainbow;
        std::shared_ptr<ofImage> radioOn;
        std::shared_ptr<ofImage> radioOff;
        std::shared_ptr<ofImage> groupOpen;
        std::shared_ptr<ofImage> groupClosed;
    } image;
};
