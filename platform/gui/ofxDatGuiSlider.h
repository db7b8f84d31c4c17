#pragma once
// A slider between a minimum and a maximum, with the value shown beside its track. Values are
// rounded to the precision (digits after the point). A change sends the slider event.

#include <functional>

#include "ofxDatGuiComponent.h"

class ofxDatGuiSlider : public ofxDatGuiComponent {
public:
    ofxDatGuiSlider(const std::string& label, float min, float max, double value);
    ofxDatGuiSlider(const std::string& label, float min, float max)
        : ofxDatGuiSlider(label, min, max, (min + max) / 2) {}

    void setTheme(const ofxDatGuiTheme* theme) override;
    void setPrecision(int precision, bool truncateValue = true);
    int getPrecision() const { return precision; }
    void setMin(float min);
    void setMax(float max);
    float getMin() const { return min; }
    float getMax() const { return max; }
    // Clamped into the range and rounded; the event goes out only when the value changed.
    void setValue(double value, bool dispatchEvent = true);
    double getValue() const { return value; }
    // The value's place in the range, 0 to 1.
    float getScale() const;
    std::string getDisplayValue() const;

    template <typename T, typename args, class ListenerClass>
    void onSliderEvent(T* owner, void (ListenerClass::*listenerMethod)(args)) {
        sliderEventCallback = [owner, listenerMethod](ofxDatGuiSliderEvent e) {
            (owner->*listenerMethod)(e);
        };
    }
    void onSliderEvent(std::function<void(ofxDatGuiSliderEvent)> callback) {
        sliderEventCallback = std::move(callback);
    }

    void draw() override;
    bool hitTest(float px, float py) const override;
    ofRectangle getTrack() const;
    ofRectangle getValueBox() const;

protected:
    void onMousePress(float px, float py) override;
    void onMouseDrag(float px, float py) override;
    double rounded(double v) const;
    void setFromMouse(float px);

    float min;
    float max;
    double value;
    int precision = 2;
    ofColor fillColor;
    ofColor valueTextColor;
    std::function<void(ofxDatGuiSliderEvent)> sliderEventCallback;
};
