/*
 * A labelled text field. Key presses reach the field only while the widget has the focus, and the
 * field tracks whether its text has changed. Losing the focus after a click elsewhere, Return or
 * Tab sends the event once if the text changed, then clears the changed flag.
 */
#include "ofxDatGuiTextInput.h"

#include "ofAppRunner.h"

ofxDatGuiTextInput::ofxDatGuiTextInput(const std::string& text, const std::string& value)
    : ofxDatGuiComponent(text) {
    setTheme(nullptr);
    input.setText(value);
    // The starting text is not reported as a change.
    input.clearTextChanged();
}

void ofxDatGuiTextInput::setTheme(const ofxDatGuiTheme* t) {
    ofxDatGuiComponent::setTheme(t);
    if (t == nullptr) {
        // Without a theme, the field keeps its own font and colours.
        return;
    }
    stripeColor = t->stripe.textInput;
    input.setFont(t->font.ptr);
    input.setTextColor(t->color.textInput.text);
    input.setBackgroundColor(t->color.inputAreaBackground);
    input.setFocusedBackgroundColor(t->color.textInput.backgroundOnActive);
    input.setHighlightColor(t->color.textInput.highlight);
    input.setTextUpperCase(t->layout.textInput.forceUpperCase);
}

void ofxDatGuiTextInput::setText(const std::string& text) {
    input.setText(text);
}

void ofxDatGuiTextInput::onLayout() {
    // The field fills the row to the right of the label, inset by padding.
    input.setBounds(x + labelWidth + padding, y + padding, width - labelWidth - 2 * padding,
                    height - 2 * padding);
}

bool ofxDatGuiTextInput::hitTest(float px, float py) const {
    return input.hitTest(px, py);
}

void ofxDatGuiTextInput::onMousePress(float /*px*/, float /*py*/) {
    // The base setFocused registers the key listener and then calls onFocus.
    setFocused(true);
}

void ofxDatGuiTextInput::onFocus() {
    input.onFocus();
}

void ofxDatGuiTextInput::onFocusLost() {
    // The base runs first, so the focus flag and key listener are gone before the event is sent.
    ofxDatGuiComponent::onFocusLost();
    input.onFocusLost();
    if (input.getTextChanged()) {
        // The flag is cleared before the callback, so a second focus loss without edits sends
        // nothing.
        input.clearTextChanged();
        if (textInputEventCallback) {
            textInputEventCallback(ofxDatGuiTextInputEvent(this, input.getText()));
        } else {
            ofxDatGuiLog::write("no listener for text input " + label);
        }
    }
}

void ofxDatGuiTextInput::onKeyPressed(int key) {
    input.onKeyPressed(key);
}

void ofxDatGuiTextInput::onPaste() {
    ofAppBaseWindow* window = ofGetWindowPtr();
    // With no window, an empty string is pasted.
    input.pasteText(window != nullptr ? window->getClipboardString() : std::string());
}

void ofxDatGuiTextInput::draw() {
    if (!visible) {
        return;
    }
    drawBackground();
    drawLabel();
    input.draw();
}
