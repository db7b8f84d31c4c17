/*
 * A plain text row: it draws its background and text but never reads the mouse or keyboard.
 */
#include "ofxDatGuiLabel.h"

ofxDatGuiLabel::ofxDatGuiLabel(const std::string& text) : ofxDatGuiComponent(text) {}

void ofxDatGuiLabel::setTheme(const ofxDatGuiTheme* t) {
    ofxDatGuiComponent::setTheme(t);
    if (t != nullptr) {
        stripeColor = t->stripe.label;
    }
}

// Left empty so that labels never get hover, press or focus.
void ofxDatGuiLabel::update(bool /*acceptEvents*/) {}

void ofxDatGuiLabel::draw() {
    if (!visible) {
        return;
    }
    drawBackground();
    int right = labelWidth > 0 ? x + labelWidth : x + width;
    drawText(getDisplayLabel(), labelColor, float(x), float(right), labelAlignment);
}
