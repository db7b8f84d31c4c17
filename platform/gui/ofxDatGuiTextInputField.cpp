#include "ofxDatGuiTextInputField.h"

#include <utf8cpp/utf8.h>

#include <cmath>
#include <iterator>

#include "ofEvents.h"
#include "ofGraphics.h"
#include "ofxDatGuiComponent.h"

namespace {

const float kTextMargin = 8;
const char kMaskMark = '*';

// What a pasted client ID or secret may hold (the digit 0 stands twice).
const char pasteCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567890_-";

// Byte position of the character after the one at `position`; a byte that is not valid UTF-8
// counts as a character of its own, as the font draws it.
size_t nextBoundary(const std::string& text, size_t position) {
    if (position >= text.size()) {
        return text.size();
    }
    auto it = text.begin() + static_cast<std::ptrdiff_t>(position);
    try {
        utf8::next(it, text.end());
    } catch (const utf8::exception&) {
        ++it;
    }
    return static_cast<size_t>(it - text.begin());
}

// The last character boundary before `position` (0 at the start).
size_t previousBoundary(const std::string& text, size_t position) {
    size_t boundary = 0;
    for (size_t next = 0; next < position && next < text.size(); next = nextBoundary(text, next)) {
        boundary = next;
    }
    return boundary;
}

}  // namespace

void ofxDatGuiTextInputField::setText(const std::string& newText) {
    text = newText;
    cursor = text.size();
    highlighted = false;
    changed = true;
}

std::string ofxDatGuiTextInputField::getDisplayText() const {
    return displayOf(text);
}

std::string ofxDatGuiTextInputField::displayOf(const std::string& part) const {
    if (masked) {
        std::string marks;
        for (size_t i = 0; i < part.size(); i = nextBoundary(part, i)) {
            marks += kMaskMark;
        }
        return marks;
    }
    return upperCase ? ofxDatGuiToUpper(part) : part;
}

void ofxDatGuiTextInputField::pasteText(std::string pasted) {
    bool allowed[256] = {};
    for (const char* c = pasteCharacters; *c != '\0'; ++c) {
        allowed[static_cast<unsigned char>(*c)] = true;
    }
    size_t n = 0;
    while (n < pasted.size() && allowed[static_cast<unsigned char>(pasted[n])]) {
        ++n;
    }
    setText(pasted.substr(0, n));
    setCursor(n);
}

void ofxDatGuiTextInputField::setCursor(size_t position) {
    position = std::min(position, text.size());
    size_t boundary = previousBoundary(text, position);
    cursor = nextBoundary(text, boundary) == position ? position : boundary;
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

void ofxDatGuiTextInputField::insertCodePoint(unsigned codePoint) {
    if (highlighted) {
        text.clear();
        cursor = 0;
        highlighted = false;
    }
    std::string bytes;
    utf8::append(codePoint, std::back_inserter(bytes));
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
                size_t start = previousBoundary(text, cursor);
                text.erase(start, cursor - start);
                cursor = start;
                changed = true;
            }
            return;
        case OF_KEY_DEL:
            if (highlighted) {
                onKeyPressed(OF_KEY_BACKSPACE);
            } else if (cursor < text.size()) {
                text.erase(cursor, nextBoundary(text, cursor) - cursor);
                changed = true;
            }
            return;
        case OF_KEY_LEFT:
            highlighted = false;
            cursor = previousBoundary(text, cursor);
            return;
        case OF_KEY_RIGHT:
            highlighted = false;
            cursor = nextBoundary(text, cursor);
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
        start = nextBoundary(shown, start);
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
        size_t shownEnd = displayOf(text.substr(0, cursor)).size();
        size_t shownCursor = shownEnd > start ? shownEnd - start : 0;
        std::string before = visible.substr(0, std::min(shownCursor, visible.size()));
        float cx =
            before.empty() ? left : left + font->getStringBoundingBox(before, 0, 0).getRight();
        ofSetLineWidth(1);
        ofDrawLine(std::floor(cx) + 1, baseline - capHeight - 2, std::floor(cx) + 1, baseline + 3);
    }
    ofPopStyle();
}
