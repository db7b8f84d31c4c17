#include "ofxDatGuiTextInputField.h"

#include <cmath>

#include "ofEvents.h"
#include "ofGraphics.h"
#include "ofxDatGuiComponent.h"

namespace {

const float kTextMargin = 8;

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::string encodeUtf8(unsigned cp) {
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace

void ofxDatGuiTextInputField::setText(const std::string& newText) {
    text = newText;
    cursor = text.size();
    highlighted = false;
    changed = true;
}

std::string ofxDatGuiTextInputField::getDisplayText() const {
    return upperCase ? ofxDatGuiToUpper(text) : text;
}

void ofxDatGuiTextInputField::setCursor(size_t position) {
    position = std::min(position, text.size());
    while (position > 0 && position < text.size() && isContinuationByte(text[position])) {
        --position;
    }
    cursor = position;
}

void ofxDatGuiTextInputField::onFocus() {
    focused = true;
    highlighted = !text.empty();
    cursor = text.size();
}

void ofxDatGuiTextInputField::onFocusLost() {
    focused = false;
    highlighted = false;
}

size_t ofxDatGuiTextInputField::previousBoundary(size_t position) const {
    if (position == 0) {
        return 0;
    }
    --position;
    while (position > 0 && isContinuationByte(text[position])) {
        --position;
    }
    return position;
}

size_t ofxDatGuiTextInputField::nextBoundary(size_t position) const {
    if (position >= text.size()) {
        return text.size();
    }
    ++position;
    while (position < text.size() && isContinuationByte(text[position])) {
        ++position;
    }
    return position;
}

void ofxDatGuiTextInputField::insertCodePoint(unsigned codePoint) {
    if (highlighted) {
        text.clear();
        cursor = 0;
        highlighted = false;
    }
    std::string bytes = encodeUtf8(codePoint);
    text.insert(cursor, bytes);
    cursor += bytes.size();
    changed = true;
}

void ofxDatGuiTextInputField::onKeyPressed(int key) {
    switch (key) {
        case OF_KEY_BACKSPACE:
            if (highlighted) {
                text.clear();
                cursor = 0;
                highlighted = false;
                changed = true;
            } else if (cursor > 0) {
                size_t start = previousBoundary(cursor);
                text.erase(start, cursor - start);
                cursor = start;
                changed = true;
            }
            return;
        case OF_KEY_DEL:
            if (highlighted) {
                onKeyPressed(OF_KEY_BACKSPACE);
            } else if (cursor < text.size()) {
                text.erase(cursor, nextBoundary(cursor) - cursor);
                changed = true;
            }
            return;
        case OF_KEY_LEFT:
            highlighted = false;
            cursor = previousBoundary(cursor);
            return;
        case OF_KEY_RIGHT:
            highlighted = false;
            cursor = nextBoundary(cursor);
            return;
        case OF_KEY_HOME:
            highlighted = false;
            cursor = 0;
            return;
        case OF_KEY_END:
            highlighted = false;
            cursor = text.size();
            return;
        default:
            break;
    }
    // Characters: printable ASCII and Latin-1, the range the fonts hold. Codes above are
    // the kit's modifier and special keys.
    if ((key >= 32 && key < 127) || (key >= 160 && key <= 255)) {
        insertCodePoint(unsigned(key));
    }
}

void ofxDatGuiTextInputField::setBounds(int px, int py, int w, int h) {
    x = px;
    y = py;
    width = w;
    height = h;
}

bool ofxDatGuiTextInputField::hitTest(float px, float py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
}

void ofxDatGuiTextInputField::draw() {
    ofPushStyle();
    ofFill();
    ofSetColor(focused ? focusedBackgroundColor : backgroundColor);
    ofDrawRectangle(float(x), float(y), float(width), float(height));
    if (font == nullptr || !font->isLoaded()) {
        ofPopStyle();
        return;
    }
    std::string shown = getDisplayText();
    // A text wider than the field shows its end.
    float room = float(width) - 2 * kTextMargin;
    size_t start = 0;
    while (start < shown.size() && font->stringWidth(shown.substr(start)) > room) {
        start = nextBoundary(start);
    }
    std::string visible = shown.substr(start);
    float capHeight = font->stringHeight("M");
    float baseline = std::floor(float(y) + float(height) * 0.5f + capHeight * 0.5f);
    float left = float(x) + kTextMargin;
    if (highlighted && !visible.empty()) {
        ofSetColor(highlightColor);
        ofDrawRectangle(left - 2, baseline - capHeight - 3, font->stringWidth(visible) + 4,
                        capHeight + 6);
    }
    ofSetColor(textColor);
    font->drawString(visible, left, baseline);
    if (focused) {
        size_t shownCursor = cursor > start ? cursor - start : 0;
        std::string before = visible.substr(0, std::min(shownCursor, visible.size()));
        float cx =
            before.empty() ? left : left + font->getStringBoundingBox(before, 0, 0).getRight();
        ofSetLineWidth(1);
        ofDrawLine(std::floor(cx) + 1, baseline - capHeight - 2, std::floor(cx) + 1, baseline + 3);
    }
    ofPopStyle();
}
