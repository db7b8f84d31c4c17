#pragma once
// A label: a row showing a text; it takes no input.

#include "ofxDatGuiComponent.h"

class ofxDatGuiLabel : public ofxDatGuiComponent {
public:
    explicit ofxDatGuiLabel(const std::string& label);
    void setTheme(const ofxDatGuiTheme* theme) override;
    void update(bool acceptEvents = true) override;
    // With a label width of 0 the text takes the whole row.
    void draw() override;
};
