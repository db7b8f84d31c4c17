#include "ofxDatGuiTextInputField.h"

#include <utf8cpp/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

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

// Whole pixels below a position in 64ths of a pixel.
int64_t floorPixels(int64_t sixtyFourths) {
    return sixtyFourths >= 0 ? sixtyFourths / 64 : -((-sixtyFourths + 63) / 64);
}

// The character boundary before `position` (itself a boundary) as the walk from the start finds
// it: a valid sequence is always stepped over whole, any other byte is a character of its own.
// `codePoint` is set for a valid sequence.
size_t boundaryBefore(const std::string& text, size_t position, bool& valid, unsigned& codePoint) {
    size_t lead = position - 1;
    while (lead > 0 && position - lead < 4 &&
           (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) {
        --lead;
    }
    valid = false;
    auto it = text.begin() + static_cast<std::ptrdiff_t>(lead);
    try {
        codePoint = utf8::next(it, text.end());
        valid = static_cast<size_t>(it - text.begin()) == position;
    } catch (const utf8::exception&) {
    }
    return valid ? lead : position - 1;
}

// Where the drawn part of `shown` begins: the first character boundary from which the rest is
// no wider than `room` as the font measures it (the box of its drawn pixels, each glyph at its
// pen rounded to whole pixels, every line from the same left edge). Measuring each tail would
// cost the square of the length. Walking from the end instead, with `after` the advances from
// a glyph to the end in 64ths of a pixel, a glyph's edge in the tail from pen `tail` is
// floor((tail - after + 32 + 64 * edge) / 64): its order does not depend on the tail, so the
// extremes of each line give every tail's box as the walk goes.
size_t visibleStart(const std::string& shown, const ofTrueTypeFont& font, float room) {
    const int64_t none = std::numeric_limits<int64_t>::max();
    const int64_t tab = std::llround(double(font.getSpaceSize()) * 4 * 64);
    // Over the glyphs from the tail's start to the next line feed: the extremes of
    // 32 + 64 * edge - after.
    int64_t lineLeft = none;
    int64_t lineRight = -none;
    // The box of the lines after that line feed, in pixels.
    int64_t restLeft = none;
    int64_t restRight = -none;
    int64_t after = 0;
    auto fits = [room](int64_t left, int64_t right) {
        return !(float(left <= right ? right - left : 0) > room);
    };
    size_t first = fits(none, -none) ? shown.size() : shown.size() + 1;
    ofTrueTypeFont::GlyphMetrics g;
    for (size_t position = shown.size(); position > 0;) {
        bool valid = false;
        unsigned c = 0;
        position = boundaryBefore(shown, position, valid, c);
        if (valid && c == '\n') {
            // The line after it starts its own pen at the left edge.
            if (lineLeft <= lineRight) {
                restLeft = std::min(restLeft, floorPixels(lineLeft + after));
                restRight = std::max(restRight, floorPixels(lineRight + after));
            }
            lineLeft = none;
            lineRight = -none;
        } else if (valid && (c == '\t' || font.getGlyphMetrics(c, g))) {
            int64_t advance = c == '\t' ? tab : std::llround(double(g.advance) * 64);
            if (advance < 0) {
                // A pen that moves back breaks the order this relies on: measure each tail.
                size_t start = 0;
                while (start < shown.size() && font.stringWidth(shown.substr(start)) > room) {
                    start = nextBoundary(shown, start);
                }
                return start;
            }
            after += advance;
            if (c != '\t' && g.width > 0 && g.height > 0) {
                lineLeft = std::min(lineLeft, 32 + 64 * int64_t(g.left) - after);
                lineRight = std::max(lineRight, 32 + 64 * int64_t(g.left + g.width) - after);
            }
        }
        // Characters the font lacks, and bytes that are not UTF-8, take no room.
        int64_t left = restLeft;
        int64_t right = restRight;
        if (lineLeft <= lineRight) {
            left = std::min(left, floorPixels(lineLeft + after));
            right = std::max(right, floorPixels(lineRight + after));
        }
        if (fits(left, right)) {
            first = position;
        }
        // No earlier start can fit once a line's glyphs alone span more than room and a pixel
        // of rounding, or the lines after it more than room.
        bool lineTooWide =
            lineLeft <= lineRight && double(lineRight - lineLeft) >= 64.0 * (double(room) + 1);
        if (lineTooWide || (restLeft <= restRight && float(restRight - restLeft) > room)) {
            break;
        }
    }
    return std::min(first, shown.size());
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

size_t ofxDatGuiTextInputField::getVisibleStart() const {
    if (font == nullptr || !font->isLoaded()) {
        return 0;
    }
    return visibleStart(getDisplayText(), *font, float(width) - 2 * kTextMargin);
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
    size_t start = visibleStart(shown, *font, float(width) - 2 * kTextMargin);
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
