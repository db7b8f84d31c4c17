/*
 * A button widget: the base update calls onMouseRelease when the mouse is released over the
 * button, and that passes the click to the bound callback, or logs it when none is bound.
 */
#include "ofxDatGuiButton.h"

ofxDatGuiButton::ofxDatGuiButton(const std::string& text) : ofxDatGuiComponent(text) {
    setTheme(nullptr);
}

void ofxDatGuiButton::setTheme(const ofxDatGuiTheme* t) {
    ofxDatGuiComponent::setTheme(t);
    if (t != nullptr) {
        stripeColor = t->stripe.button;
    }
}

void ofxDatGuiButton::onMouseRelease(float /*px*/, float /*py*/) {
    dispatchClick();
}

void ofxDatGuiButton::dispatchClick() {
    if (buttonEventCallback) {
        buttonEventCallback(ofxDatGuiButtonEvent(this));
    } else {
        ofxDatGuiLog::write("no listener for button " + label);
    }
}
