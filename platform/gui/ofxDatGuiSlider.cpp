/*
 * A slider whose value is always kept clamped and rounded through rounded(). Mouse press and drag
 * map the pointer's position on the track to a value via setValue(), and setValue() sends the
 * event only when the rounded value changes. getTrack() and getValueBox() split the input area to
 * the right of the label; drawing and hit testing both use them.
 */
#include "ofxDatGuiSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ofGraphics.h"

ofxDatGuiSlider::ofxDatGuiSlider(const std::string& text, float lo, float hi, double v)
    : ofxDatGuiComponent(text), min(std::min(lo, hi)), max(std::max(lo, hi)), value(0) {
    setTheme(nullptr);
    // Rounding comes after the bounds and precision are set.
    value = rounded(v);
}

void ofxDatGuiSlider::setTheme(const ofxDatGuiTheme* t) {
    ofxDatGuiComponent::setTheme(t);
    if (t != nullptr) {
        stripeColor = t->stripe.slider;
        fillColor = t->color.slider.fill;
        valueTextColor = t->color.slider.text;
    }
}

double ofxDatGuiSlider::rounded(double v) const {
    if (std::isnan(v)) {
        // NaN would pass through clamp unchanged, so it is replaced with min.
        v = min;
    }
    v = std::clamp(v, double(min), double(max));
    double factor = std::pow(10.0, precision);
    // For example, with precision 2, 0.4567 becomes round(45.67)/100 = 0.46.
    return std::round(v * factor) / factor;
}

void ofxDatGuiSlider::setPrecision(int p, bool truncateValue) {
    precision = std::clamp(p, 0, 6);
    if (truncateValue) {
        // With truncateValue false, the value keeps more digits than are displayed until it is
        // next set.
        value = rounded(value);
    }
}

void ofxDatGuiSlider::setMin(float lo) {
    // min never goes above max, and the value is clamped into the new range.
    min = std::min(lo, max);
    value = rounded(value);
}

void ofxDatGuiSlider::setMax(float hi) {
    max = std::max(hi, min);
    value = rounded(value);
}

void ofxDatGuiSlider::setValue(double v, bool dispatchEvent) {
    double next = rounded(v);
    // Compared after rounding, so drags that round to the same value send nothing.
    if (next == value) {
        return;
    }
    value = next;
    if (dispatchEvent && sliderEventCallback) {
        sliderEventCallback(ofxDatGuiSliderEvent(this, float(value), getScale()));
    }
}

float ofxDatGuiSlider::getScale() const {
    // A range with zero width gives 0 instead of dividing by zero.
    return max > min ? float((value - min) / (max - min)) : 0.f;
}

std::string ofxDatGuiSlider::getDisplayValue() const {
    char buffer[64];
    // For example, precision 2 shows 0.5 as "0.50".
    std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
    return buffer;
}

ofRectangle ofxDatGuiSlider::getTrack() const {
    float left = float(x + labelWidth + padding);
    float inputWidth = float(width - labelWidth - 2 * padding);
    // The track takes 80% of the input area, floored. For example, with width 320, label width 112
    // and padding 2, the track is at 114 with width floor(163.2)=163, and the value box is at 279
    // with width 39.
    return ofRectangle(left, float(y + padding), std::floor(inputWidth * 0.8f),
                       float(height - 2 * padding));
}

ofRectangle ofxDatGuiSlider::getValueBox() const {
    ofRectangle track = getTrack();
    float left = track.getRight() + float(padding);
    return ofRectangle(left, track.y, float(x + width - padding) - left, track.height);
}

bool ofxDatGuiSlider::hitTest(float px, float py) const {
    // Only the track takes presses, not the label or the value box.
    return getTrack().inside(px, py);
}

void ofxDatGuiSlider::setFromMouse(float px) {
    ofRectangle track = getTrack();
    // For example, with a track at 114 of width 163, px 195.5 gives 0.5, which is the middle of
    // the range. Positions past either end are clamped.
    float scale = track.width > 0 ? std::clamp((px - track.x) / track.width, 0.f, 1.f) : 0.f;
    setValue(min + scale * (max - min), true);
}

void ofxDatGuiSlider::onMousePress(float px, float /*py*/) {
    setFromMouse(px);
}

void ofxDatGuiSlider::onMouseDrag(float px, float /*py*/) {
    setFromMouse(px);
}

void ofxDatGuiSlider::draw() {
    if (!visible) {
        return;
    }
    drawBackground();
    drawLabel();
    ofRectangle track = getTrack();
    ofRectangle box = getValueBox();
    ofPushStyle();
    ofFill();
    ofSetColor(inputAreaColor);
    ofDrawRectangle(track);
    ofDrawRectangle(box);
    ofSetColor(fillColor);
    ofDrawRectangle(track.x, track.y, std::floor(track.width * getScale()), track.height);
    ofPopStyle();
    drawText(getDisplayValue(), valueTextColor, box.x, box.getRight(), ofxDatGuiAlignment::CENTER);
}
