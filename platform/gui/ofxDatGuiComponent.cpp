/*
 * Shared widget behaviour. update() is called each frame: it reads the mouse and turns it into
 * enter, leave, press, drag and release hooks. setFocused() joins the widget to the key-press
 * event, and onKeyPressed filters keys before passing them to the subclass. setTheme() copies
 * theme values into fields and calls setWidth(), which calls the onLayout() hook. draw() paints
 * the background, stripe and border and then the label. The case helper and the log writer are
 * also defined here.
 */
#include "ofxDatGuiComponent.h"

#include <cmath>
#include <iostream>

#include "ofGraphics.h"

// Output depends on a single static flag, which ofxDatGuiLog::quiet() turns off for the whole
// process.
void ofxDatGuiLog::write(const std::string& message) {
    if (isEnabled()) {
        std::cout << "ofxDatGui :: " << message << std::endl;
    }
}

std::string ofxDatGuiToUpper(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = char(c - 'a' + 'A');
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // U+00E0 to U+00FE, apart from the division sign U+00F7, have capitals 0x20 lower.
            unsigned char next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7) {
                out[i + 1] = char(next - 0x20);
            }
            // The continuation byte is already handled, so it is skipped and never read as a lead
            // byte.
            ++i;
        }
    }
    return out;
}

ofxDatGuiComponent::ofxDatGuiComponent(const std::string& text) : label(text) {}

// The listener exists only while the widget has the focus, so it is removed only in that case.
ofxDatGuiComponent::~ofxDatGuiComponent() {
    if (focused) {
        ofEvents().keyPressed.removeOwner(this);
    }
}

// A null theme is stored, but the current colours and sizes are kept. Subclass constructors rely
// on this when they call setTheme(nullptr).
void ofxDatGuiComponent::setTheme(const ofxDatGuiTheme* t) {
    theme = t;
    if (theme == nullptr) {
        return;
    }
    labelColor = theme->color.label;
    backgroundColor = theme->color.background;
    backgroundOnMouseOver = theme->color.backgroundOnMouseOver;
    backgroundOnMouseDown = theme->color.backgroundOnMouseDown;
    inputAreaColor = theme->color.inputAreaBackground;
    stripeVisible = theme->stripe.visible;
    stripeWidth = theme->stripe.width;
    height = theme->layout.height;
    padding = theme->layout.padding;
    labelMargin = theme->layout.labelMargin;
    labelUpperCase = theme->layout.upperCaseLabels;
    font = theme->font.ptr;
    // setWidth is called last so that onLayout sees the new height and padding.
    setWidth(theme->layout.width, theme->layout.labelWidth);
}

void ofxDatGuiComponent::setWidth(int w, float lw) {
    width = w;
    // Values up to 1 are a fraction and larger values are pixels. For example, w=320 and lw=0.35
    // give 112, lw=150 gives 150, and lw=1 gives the whole width.
    labelWidth = lw > 1 ? int(lw) : int(float(w) * lw);
    onLayout();
}

void ofxDatGuiComponent::setPosition(int px, int py) {
    x = px;
    y = py;
    onLayout();
}

void ofxDatGuiComponent::setLabel(const std::string& text) {
    label = text;
}

std::string ofxDatGuiComponent::getDisplayLabel() const {
    return labelUpperCase ? ofxDatGuiToUpper(label) : label;
}

void ofxDatGuiComponent::setBackgroundColors(const ofColor& normal, const ofColor& over,
                                             const ofColor& down) {
    backgroundColor = normal;
    backgroundOnMouseOver = over;
    backgroundOnMouseDown = down;
}

void ofxDatGuiComponent::setBorder(const ofColor& c, int w) {
    borderColor = c;
    borderWidth = w;
    borderVisible = true;
}

void ofxDatGuiComponent::setFocused(bool f) {
    if (f && !focused) {
        focused = true;
        // The cast picks the ofKeyEventArgs overload, because the int overload has the same name.
        ofAddListener(ofEvents().keyPressed, this,
                      static_cast<void (ofxDatGuiComponent::*)(ofKeyEventArgs&)>(
                          &ofxDatGuiComponent::onKeyPressed));
        onFocus();
    } else if (!f && focused) {
        // Subclasses that override onFocusLost must call the base version, which clears the flag
        // and removes the listener.
        onFocusLost();
    }
}

void ofxDatGuiComponent::onFocus() {}

void ofxDatGuiComponent::onFocusLost() {
    focused = false;
    ofEvents().keyPressed.removeOwner(this);
}

void ofxDatGuiComponent::onKeyPressed(int /*key*/) {}

void ofxDatGuiComponent::onKeyPressed(ofKeyEventArgs& e) {
    if (!focused) {
        return;
    }
    // Paste is checked before the shortcut filter, which would otherwise swallow Ctrl+V.
    if (e.hasModifier(OF_KEY_CONTROL_MOD) && e.key == 'V') {
        onPaste();
        return;
    }
    // With Control, Alt or Super held a character key is a shortcut: it types nothing. Return,
    // Tab, deleting and the cursor keys still act.
    bool shortcut = e.hasModifier(OF_KEY_CONTROL_MOD | OF_KEY_ALT_MOD | OF_KEY_SUPER_MOD);
    // Only printable keys below the function-key range are dropped; DEL still passes.
    if (shortcut && e.key >= 32 && e.key != OF_KEY_DEL && e.key < OF_KEY_F1) {
        return;
    }
    // Return and Tab reach the subclass first, so a field can act on them before the focus goes.
    onKeyPressed(e.key);
    if (e.key == OF_KEY_RETURN || e.key == OF_KEY_TAB) {
        // The handler may already have dropped the focus, and this check avoids a second
        // onFocusLost and a second event.
        if (focused) {
            onFocusLost();
        }
    }
}

bool ofxDatGuiComponent::hitTest(float px, float py) const {
    // Edges are half-open, so a point on the right or bottom edge belongs to the neighbouring
    // widget.
    return px >= x && px < x + width && py >= y && py < y + height;
}

void ofxDatGuiComponent::update(bool acceptEvents) {
    // The mouse state is reset without calling onMouseLeave, so a hidden or disabled widget never
    // shows a stuck hover or press.
    if (!visible || !acceptEvents || !enabled) {
        mouseOver = false;
        mouseDown = false;
        return;
    }
    float mx = float(ofGetMouseX());
    float my = float(ofGetMouseY());
    bool pressed = ofGetMousePressed();
    bool hit = hitTest(mx, my);
    if (hit != mouseOver) {
        mouseOver = hit;
        if (hit) {
            onMouseEnter();
        } else {
            onMouseLeave();
        }
    }
    if (pressed) {
        // A drag keeps going even after the pointer leaves the widget, because mouseDown stays set
        // until the button is released.
        if (mouseDown) {
            onMouseDrag(mx, my);
        } else if (!pressedLastUpdate) {
            if (hit) {
                mouseDown = true;
                onMousePress(mx, my);
            } else if (focused) {
                // Pressing anywhere else takes the keyboard focus away.
                onFocusLost();
            }
        }
    } else if (mouseDown) {
        mouseDown = false;
        // A click counts only when the release happens over the widget, so pressing and then
        // dragging off cancels it.
        if (hit) {
            onMouseRelease(mx, my);
        }
    }
    pressedLastUpdate = pressed;
}

void ofxDatGuiComponent::draw() {
    if (!visible) {
        return;
    }
    drawBackground();
    drawLabel();
}

ofColor ofxDatGuiComponent::currentBackground() const {
    // The pressed colour takes precedence over the hover colour.
    if (mouseDown) {
        return backgroundOnMouseDown;
    }
    return mouseOver ? backgroundOnMouseOver : backgroundColor;
}

void ofxDatGuiComponent::drawBackground() {
    ofPushStyle();
    ofFill();
    ofSetColor(currentBackground());
    ofDrawRectangle(float(x), float(y), float(width), float(height));
    if (stripeVisible && stripeWidth > 0) {
        ofSetColor(stripeColor);
        // The stripe runs down the left edge, drawn over the fill.
        ofDrawRectangle(float(x), float(y), stripeWidth, float(height));
    }
    if (borderVisible && borderWidth > 0) {
        ofNoFill();
        ofSetLineWidth(float(borderWidth));
        ofSetColor(borderColor);
        ofDrawRectangle(float(x), float(y), float(width), float(height));
    }
    ofPopStyle();
}

float ofxDatGuiComponent::textBaseline() const {
    float capHeight = font != nullptr ? font->stringHeight("M") : 0;
    // For example, with y=0, height 26 and a cap height of 10, the baseline is floor(13+5)=18.
    return std::floor(float(y) + float(height) * 0.5f + capHeight * 0.5f);
}

void ofxDatGuiComponent::drawText(const std::string& text, const ofColor& c, float left,
                                  float right, ofxDatGuiAlignment alignment) {
    if (font == nullptr || !font->isLoaded() || text.empty()) {
        return;
    }
    float w = font->stringWidth(text);
    // Left alignment is inset by labelMargin, while centring ignores the margin. For example, with
    // left 0, right 112 and text width 40, the centred text starts at 36.
    float tx = left + labelMargin;
    if (alignment == ofxDatGuiAlignment::CENTER) {
        tx = left + (right - left - w) * 0.5f;
    } else if (alignment == ofxDatGuiAlignment::RIGHT) {
        tx = right - labelMargin - w;
    }
    ofPushStyle();
    ofSetColor(c);
    font->drawString(text, std::floor(tx), textBaseline());
    ofPopStyle();
}

void ofxDatGuiComponent::drawLabel() {
    // A label width of 0 hides the label.
    if (labelWidth > 0) {
        drawText(getDisplayLabel(), labelColor, float(x), float(x + labelWidth), labelAlignment);
    }
}
