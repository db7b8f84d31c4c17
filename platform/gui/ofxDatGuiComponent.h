#pragma once
// The base of every widget: position, size, label, colours, enabled and focus state, the
// per-frame mouse update and the key handler held while the widget has the keyboard focus.

#include <memory>
#include <string>

#include "ofColor.h"
#include "ofEvents.h"
#include "ofRectangle.h"
#include "ofxDatGuiEvents.h"
#include "ofxDatGuiTheme.h"

class ofxDatGuiComponent {
public:
    ofxDatGuiComponent(const std::string& label);
    ofxDatGuiComponent(const ofxDatGuiComponent&) = delete;
    ofxDatGuiComponent& operator=(const ofxDatGuiComponent&) = delete;
    virtual ~ofxDatGuiComponent();

    // Colours, row height and font of the theme; the width goes back to the theme's.
    virtual void setTheme(const ofxDatGuiTheme* theme);
    // labelWidth up to 1 is a fraction of width, above 1 a pixel count.
    virtual void setWidth(int width, float labelWidth);
    virtual void setPosition(int x, int y);
    int getX() const { return x; }
    int getY() const { return y; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getLabelWidth() const { return labelWidth; }

    virtual void setLabel(const std::string& label);
    std::string getLabel() const { return label; }
    // The label as drawn: in capitals when the theme says so.
    std::string getDisplayLabel() const;
    void setLabelColor(const ofColor& c) { labelColor = c; }
    ofColor getLabelColor() const { return labelColor; }
    void setLabelAlignment(ofxDatGuiAlignment alignment) { labelAlignment = alignment; }
    ofxDatGuiAlignment getLabelAlignment() const { return labelAlignment; }
    void setLabelUpperCase(bool upper) { labelUpperCase = upper; }

    void setBackgroundColor(const ofColor& c) { backgroundColor = c; }
    void setBackgroundColorOnMouseOver(const ofColor& c) { backgroundOnMouseOver = c; }
    void setBackgroundColorOnMouseDown(const ofColor& c) { backgroundOnMouseDown = c; }
    void setBackgroundColors(const ofColor& normal, const ofColor& over, const ofColor& down);
    void setBorder(const ofColor& c, int borderWidth);
    void setBorderVisible(bool visible) { borderVisible = visible; }
    void setStripeVisible(bool visible) { stripeVisible = visible; }

    // A disabled widget draws as usual but takes no mouse input.
    void setEnabled(bool enabled) { this->enabled = enabled; }
    bool getEnabled() const { return enabled; }
    void setVisible(bool visible) { this->visible = visible; }
    bool getVisible() const { return visible; }
    void setIndex(int i) { index = i; }
    int getIndex() const { return index; }

    // Taking the focus registers the key handler; losing it removes it.
    virtual void setFocused(bool focused);
    bool getFocused() const { return focused; }
    bool getMouseDown() const { return mouseDown; }
    bool getMouseOver() const { return mouseOver; }

    // Per frame: reads the mouse and handles hover, press, click and focus.
    virtual void update(bool acceptEvents = true);
    virtual void draw();
    virtual bool hitTest(float px, float py) const;

    // The key handler registered on the kit's key-press event while focused.
    void onKeyPressed(ofKeyEventArgs& e);

protected:
    virtual void onFocus();
    virtual void onFocusLost();
    // One key while focused: typing, cursor keys, deleting.
    virtual void onKeyPressed(int key);
    // Ctrl+V while focused; nothing by default.
    virtual void onPaste() {}
    virtual void onMouseEnter() {}
    virtual void onMouseLeave() {}
    virtual void onMousePress(float /*px*/, float /*py*/) {}
    virtual void onMouseDrag(float /*px*/, float /*py*/) {}
    virtual void onMouseRelease(float /*px*/, float /*py*/) {}
    // Called when the theme or width changed.
    virtual void onLayout() {}

    void drawBackground();
    void drawLabel();
    void drawText(const std::string& text, const ofColor& c, float left, float right,
                  ofxDatGuiAlignment alignment);
    ofColor currentBackground() const;
    // Baseline that centres capital letters of the theme's font in the row.
    float textBaseline() const;

    std::string label;
    int x = 0;
    int y = 0;
    int width = 320;
    int height = 26;
    int labelWidth = 0;
    int padding = 2;
    float labelMargin = 12;
    int index = 0;
    bool enabled = true;
    bool visible = true;
    bool focused = false;
    bool mouseOver = false;
    bool mouseDown = false;
    bool pressedLastUpdate = false;
    bool labelUpperCase = true;
    ofxDatGuiAlignment labelAlignment = ofxDatGuiAlignment::LEFT;
    ofColor labelColor;
    ofColor backgroundColor;
    ofColor backgroundOnMouseOver;
    ofColor backgroundOnMouseDown;
    ofColor inputAreaColor;
    ofColor borderColor;
    int borderWidth = 0;
    bool borderVisible = false;
    bool stripeVisible = true;
    ofColor stripeColor;
    float stripeWidth = 2;
    std::shared_ptr<ofTrueTypeFont> font;
    const ofxDatGuiTheme* theme = nullptr;
};

// Text in capital letters: ASCII and the Latin-1 letters the fonts hold; other bytes unchanged.
std::string ofxDatGuiToUpper(const std::string& text);
