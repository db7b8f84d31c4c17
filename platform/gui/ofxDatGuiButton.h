#pragma once
// A button: its label and a click event for its owner.

#include <functional>

#include "ofxDatGuiComponent.h"

class ofxDatGuiButton : public ofxDatGuiComponent {
public:
    explicit ofxDatGuiButton(const std::string& label);

    void setTheme(const ofxDatGuiTheme* theme) override;

    // Binds the click event to owner->listenerMethod(event).
    template <typename T, typename args, class ListenerClass>
    void onButtonEvent(T* owner, void (ListenerClass::*listenerMethod)(args)) {
        buttonEventCallback = [owner, listenerMethod](ofxDatGuiButtonEvent e) {
            (owner->*listenerMethod)(e);
        };
    }
    void onButtonEvent(std::function<void(ofxDatGuiButtonEvent)> callback) {
        buttonEventCallback = std::move(callback);
    }

protected:
    void onMouseRelease(float px, float py) override;
    virtual void dispatchClick();

    std::function<void(ofxDatGuiButtonEvent)> buttonEventCallback;
};
