#pragma once
// The editable part of a text input: the text (UTF-8), the cursor, the changed flag, the focus
// and the keys that edit it. On focus the whole text is highlighted; a typed character then
// replaces it.

#include <memory>
#include <string>

#include "ofColor.h"
#include "ofTrueTypeFont.h"

class ofxDatGuiTextInputField {
public:
    void setText(const std::string& text);
    std::string getText() const { return text; }
    // What is drawn: the text, in capitals when upper case is on; masked, one mark per character.
    std::string getDisplayText() const;
    void setTextUpperCase(bool upper) { upperCase = upper; }
    bool getTextUpperCase() const { return upperCase; }
    // A masked field never draws its text; what it stores, edits and pastes stays the same.
    void setMasked(bool mask) { masked = mask; }
    bool getMasked() const { return masked; }

    // Replaces the text with the start of `text` made of pasteCharacters (empty when the first
    // byte is another), sets the changed flag and puts the cursor at the end. Sends nothing.
    void pasteText(std::string text);

    // Byte position in the text; kept on a character boundary within the text.
    void setCursor(size_t position);
    size_t getCursor() const { return cursor; }
    bool getTextChanged() const { return changed; }
    void clearTextChanged() { changed = false; }
    bool getHighlighted() const { return highlighted; }

    void onFocus();
    void onFocusLost();
    bool getFocused() const { return focused; }
    // One key: a printable ASCII or Latin-1 character inserts it (a highlighted text is replaced);
    // backspace and delete remove a character; left, right, home and end move the cursor.
    void onKeyPressed(int key);

    void setFont(std::shared_ptr<ofTrueTypeFont> f) { font = std::move(f); }
    void setBounds(int x, int y, int width, int height);
    void setTextColor(const ofColor& c) { textColor = c; }
    void setBackgroundColor(const ofColor& c) { backgroundColor = c; }
    void setFocusedBackgroundColor(const ofColor& c) { focusedBackgroundColor = c; }
    void setHighlightColor(const ofColor& c) { highlightColor = c; }
    bool hitTest(float px, float py) const;
    void draw();
    // Byte position in the display text where the drawn part begins: a text wider than the
    // field shows its end, from the first character on which the rest fits.
    size_t getVisibleStart() const;

private:
    void insertCodePoint(unsigned codePoint);
    std::string displayOf(const std::string& part) const;

    std::string text;
    size_t cursor = 0;
    bool changed = false;
    bool focused = false;
    bool highlighted = false;
    bool upperCase = true;
    bool masked = false;
    std::shared_ptr<ofTrueTypeFont> font;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    ofColor textColor;
    ofColor backgroundColor;
    ofColor focusedBackgroundColor;
    ofColor highlightColor;
};
