#pragma once
// Event records the widgets send to their owner's handlers, and shared small types.

#include <string>

class ofxDatGuiButton;
class ofxDatGuiTextInput;
class ofxDatGuiSlider;
class ofxDatGuiScrollView;

enum class ofxDatGuiAlignment { LEFT = 1, CENTER = 2, RIGHT = 3 };

enum class ofxDatGuiType { LABEL, BUTTON, TEXT_INPUT, SLIDER, SCROLL_VIEW, SCROLL_VIEW_ITEM };

struct ofxDatGuiButtonEvent {
    explicit ofxDatGuiButtonEvent(ofxDatGuiButton* t) : target(t) {}
    ofxDatGuiButton* target;
};

struct ofxDatGuiTextInputEvent {
    ofxDatGuiTextInputEvent(ofxDatGuiTextInput* t, std::string s) : target(t), text(std::move(s)) {}
    ofxDatGuiTextInput* target;
    std::string text;
};

struct ofxDatGuiSliderEvent {
    ofxDatGuiSliderEvent(ofxDatGuiSlider* t, float v, float s) : target(t), value(v), scale(s) {}
    ofxDatGuiSlider* target;
    float value;
    float scale;  // the value's place between minimum (0) and maximum (1)
};

struct ofxDatGuiScrollViewEvent {
    ofxDatGuiScrollViewEvent(ofxDatGuiScrollView* p, ofxDatGuiButton* t, int i)
        : parent(p), target(t), index(i) {}
    ofxDatGuiScrollView* parent;
    ofxDatGuiButton* target;
    int index;
};

// The toolkit's console messages; quiet() switches them off.
class ofxDatGuiLog {
public:
    static void quiet() { enabled() = false; }
    static bool isEnabled() { return enabled(); }
    static void write(const std::string& message);

private:
    static bool& enabled() {
        static bool on = true;
        return on;
    }
};
