#pragma once
// A text input: an optional label and an input field. When it loses the focus with a changed
// text it sends its event with the text.

#include <functional>

#include "ofxDatGuiComponent.h"
#include "ofxDatGuiTextInputField.h"

class ofxDatGuiTextInput : public ofxDatGuiComponent {
public:
    ofxDatGuiTextInput(const std::string& label, const std::string& text = "");

    void setTheme(const ofxDatGuiTheme* theme) override;
    // Shown at once; sets the changed flag.
    void setText(const std::string& text);
    // As stored: the case is kept.
    std::string getText() const { return input.getText(); }
    ofxDatGuiTextInputField& getInputField() { return input; }
    // Masked, the input draws one mark per character of its text (a secret).
    void setMasked(bool masked) { input.setMasked(masked); }
    bool getMasked() const { return input.getMasked(); }

    template <typename T, typename args, class ListenerClass>
    void onTextInputEvent(T* owner, void (ListenerClass::*listenerMethod)(args)) {
        textInputEventCallback = [owner, listenerMethod](ofxDatGuiTextInputEvent e) {
            (owner->*listenerMethod)(e);
        };
    }
    void onTextInputEvent(std::function<void(ofxDatGuiTextInputEvent)> callback) {
        textInputEventCallback = std::move(callback);
    }

    void draw() override;
    bool hitTest(float px, float py) const override;

protected:
    void onFocus() override;
    void onFocusLost() override;
    void onKeyPressed(int key) override;
    // Ctrl+V: the start of the window's clipboard text replaces the text.
    void onPaste() override;
    void onMousePress(float px, float py) override;
    void onLayout() override;

    ofxDatGuiTextInputField input;
    std::function<void(ofxDatGuiTextInputEvent)> textInputEventCallback;
};
