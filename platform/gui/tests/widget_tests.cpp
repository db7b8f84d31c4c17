// Widget logic without a window: sizes, mouse clicks, focus and keys, sliders, scroll views.
#include <gtest/gtest.h>

#include <memory>

#include "ofxDatGui.h"

namespace {

// Mouse state as the window would report it between two frames.
void pointerAt(int x, int y) {
    // Goes through the kit's global notifications as a window would; the widgets see the state on
    // their next update().
    ofNotifyMouseMoved(x, y);
}
void press(int x, int y) {
    ofNotifyMousePressed(x, y, 0);
}
void release(int x, int y) {
    ofNotifyMouseReleased(x, y, 0);
}
// Modifiers default to none: a plain key press.
void key(int code, int modifiers = 0) {
    ofNotifyKeyPressed(code, modifiers);
}

class Widgets : public ::testing::Test {
protected:
    // A press left over from an earlier test or case would otherwise still be held. Releasing and
    // moving the pointer far off starts each test with the mouse up and over nothing.
    void SetUp() override {
        release(-100, -100);
        pointerAt(-100, -100);
        theme.layout.width = 320;
        // Later tests rely on this 40-pixel height: a button at y 10 spans y 10 to 50, and
        // clickRow aims at y 20 inside the first row.
        theme.layout.height = 40;
    }
    void TearDown() override { release(-100, -100); }

    ofxDatGuiTheme theme;
};

TEST_F(Widgets, LabelWidthIsAFractionUpToOneAndPixelsAbove) {
    const struct {
        int width;
        float labelWidth;
        int expected;
    } cases[] = {{432, 0, 0}, {110, 1.0f, 110}, {300, 0.35f, 105}, {300, 120, 120}, {300, 1.5f, 1}};
    ofxDatGuiButton button("B");
    for (const auto& c : cases) {
        button.setWidth(c.width, c.labelWidth);
        EXPECT_EQ(button.getWidth(), c.width);
        EXPECT_EQ(button.getLabelWidth(), c.expected) << c.width << " " << c.labelWidth;
    }
    button.setWidth(110, 1.0f);
    // Setting the theme replaces the width set just before with the theme's 320 and takes its
    // 40-pixel height.
    button.setTheme(&theme);
    EXPECT_EQ(button.getWidth(), 320);
    EXPECT_EQ(button.getHeight(), 40);
}

TEST_F(Widgets, AClickIsAPressAndAReleaseInsideAnEnabledButton) {
    enum Move { PRESS_IN, PRESS_OUT, RELEASE_IN, RELEASE_OUT };
    const struct {
        const char* what;
        std::vector<Move> moves;
        bool enabled;
        int clicks;
    } cases[] = {
        {"inside", {PRESS_IN, RELEASE_IN}, true, 1},
        {"disabled", {PRESS_IN, RELEASE_IN}, false, 0},
        {"released outside", {PRESS_IN, RELEASE_OUT}, true, 0},
        {"pressed outside", {PRESS_OUT, RELEASE_IN}, true, 0},
        {"twice", {PRESS_IN, RELEASE_IN, PRESS_IN, RELEASE_IN}, true, 2},
    };
    for (const auto& c : cases) {
        ofxDatGuiButton button("OK");
        button.setTheme(&theme);
        button.setPosition(10, 10);
        button.setEnabled(c.enabled);
        int clicks = 0;
        // Also checks that the event names this button as its target.
        button.onButtonEvent([&clicks, &button](ofxDatGuiButtonEvent e) {
            EXPECT_EQ(e.target, &button);
            ++clicks;
        });
        for (Move m : c.moves) {
            // The button at (10, 10) is 320 by 40 pixels, so x 50, y 30 lies inside and x 500 lies
            // outside.
            int x = m == PRESS_IN || m == RELEASE_IN ? 50 : 500;
            pointerAt(x, 30);
            if (m == PRESS_IN || m == PRESS_OUT) {
                press(x, 30);
            } else {
                release(x, 30);
            }
            // true lets update take the mouse state; each move is followed by one update so the
            // button sees press and release separately.
            button.update(true);
        }
        EXPECT_EQ(clicks, c.clicks) << c.what;
        // Leaves the mouse up so a press from this case does not reach the next button.
        release(-100, -100);
    }
}

TEST_F(Widgets, UpdateWithoutEventsTakesNoInput) {
    ofxDatGuiButton button("OK");
    button.setTheme(&theme);
    int clicks = 0;
    button.onButtonEvent([&clicks](ofxDatGuiButtonEvent) { ++clicks; });
    pointerAt(5, 5);
    press(5, 5);
    // With false, update takes no input: neither the press, the release nor the pointer being over
    // the button counts.
    button.update(false);
    release(5, 5);
    button.update(false);
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button.getMouseOver());
}

// Replaces the paste with a count, so the test sees only that Ctrl+V reached onPaste.
class CountingInput : public ofxDatGuiTextInput {
public:
    CountingInput() : ofxDatGuiTextInput("", "") {}
    int pastes = 0;

protected:
    void onPaste() override { ++pastes; }
};

TEST_F(Widgets, FocusedInputTakesKeysAndReportsAChangedTextWhenTheFocusEnds) {
    // Both keys that end the editing are checked with a new pair of inputs each.
    for (int endKey : {OF_KEY_RETURN, OF_KEY_TAB}) {
        ofxDatGuiTextInput input("", "");
        ofxDatGuiTextInput other("", "");
        std::vector<std::string> events;
        input.onTextInputEvent([&events](ofxDatGuiTextInputEvent e) { events.push_back(e.text); });
        input.setFocused(true);
        // Keys reach the focused input through the global key notification without any update()
        // call; the unfocused input gets none of them.
        key('a');
        key('B');
        key(OF_KEY_SHIFT);  // modifier keys type nothing
        EXPECT_EQ(input.getText(), "aB");
        EXPECT_EQ(other.getText(), "");
        key(endKey);
        EXPECT_FALSE(input.getFocused());
        // The focus ending with a changed text sends one event carrying the text.
        EXPECT_EQ(events, std::vector<std::string>{"aB"});
        // Without the focus, keys no longer edit the text.
        key('c');
        EXPECT_EQ(input.getText(), "aB");
        // Unchanged text: the focus ends silently.
        input.setFocused(true);
        key(endKey);
        EXPECT_EQ(events.size(), 1u);
    }
}

TEST_F(Widgets, PressElsewhereEndsTheFocus) {
    ofxDatGuiTextInput input("", "");
    input.setTheme(&theme);
    input.setPosition(0, 0);
    input.setWidth(200, 0);
    int events = 0;
    input.onTextInputEvent([&events](ofxDatGuiTextInputEvent) { ++events; });
    pointerAt(50, 20);
    press(50, 20);
    // The press inside the 200-pixel-wide input gives it the focus on this update.
    input.update();
    EXPECT_TRUE(input.getFocused());
    release(50, 20);
    input.update();
    // The typed x changes the text, so the press far outside at (400, 300) ends the focus and
    // sends one event.
    key('x');
    pointerAt(400, 300);
    press(400, 300);
    input.update();
    EXPECT_FALSE(input.getFocused());
    EXPECT_EQ(events, 1);
}

TEST_F(Widgets, ControlVPastesAndTypesNothingWhileOtherVsType) {
    CountingInput input;
    input.setFocused(true);
    // Ctrl+V calls onPaste once, types no V, and leaves the focus where it is.
    key('V', OF_KEY_CONTROL_MOD);
    EXPECT_EQ(input.pastes, 1);
    EXPECT_EQ(input.getText(), "");
    EXPECT_TRUE(input.getFocused());
    // Shift+V and a plain v both type, so the stored text is "Vv"; capitals are applied only to
    // what is drawn.
    key('V', OF_KEY_SHIFT_MOD);
    key('v');
    EXPECT_EQ(input.getText(), "Vv");
    EXPECT_EQ(input.pastes, 1);
    // A slider with the focus: Ctrl+V does nothing at all.
    ofxDatGuiSlider slider("", 1, 15, 3);
    input.setFocused(false);
    slider.setFocused(true);
    // With the slider focused, the same chord reaches no input: the value stays 3 and the slider
    // keeps the focus.
    key('V', OF_KEY_CONTROL_MOD);
    EXPECT_EQ(slider.getValue(), 3);
    EXPECT_TRUE(slider.getFocused());
}

TEST_F(Widgets, KeysWithControlAltOrSuperTypeNothingWhileEditingKeysStillAct) {
    struct Key {
        int code;
        int modifiers;
    };
    const int ctrl = OF_KEY_CONTROL_MOD;
    const int alt = OF_KEY_ALT_MOD;
    const int super = OF_KEY_SUPER_MOD;
    const struct {
        const char* what;
        std::vector<Key> keys;
        std::string text;
        size_t cursor;
    } cases[] = {
        // The window sends a chord as the key's upper-case code, a character with the modifiers
        // held as itself.
        {"Ctrl+C, Ctrl+Z, Ctrl+A", {{'C', ctrl}, {'Z', ctrl}, {'A', ctrl}}, "abc", 3},
        {"Alt letters", {{'X', alt}, {'x', alt}}, "abc", 3},
        {"Super letters", {{'Y', super}, {'y', super}}, "abc", 3},
        {"Ctrl+Shift+C", {{'C', ctrl | OF_KEY_SHIFT_MOD}}, "abc", 3},
        {"a digit, a blank, a Latin-1 letter", {{'1', ctrl}, {' ', alt}, {0xE9, super}}, "abc", 3},
        {"Shift letters and plain keys type", {{'D', OF_KEY_SHIFT_MOD}, {'e', 0}}, "abcDe", 5},
        {"Ctrl+Backspace deletes", {{OF_KEY_BACKSPACE, ctrl}}, "ab", 2},
        {"Ctrl+Delete deletes", {{OF_KEY_HOME, 0}, {OF_KEY_DEL, ctrl}}, "bc", 0},
        {"Alt+Left moves", {{OF_KEY_LEFT, alt}, {'x', 0}}, "abxc", 3},
    };
    for (const auto& c : cases) {
        ofxDatGuiTextInput input("", "");
        input.setFocused(true);
        for (int k : {'a', 'b', 'c'}) {
            key(k);
        }
        for (const Key& k : c.keys) {
            key(k.code, k.modifiers);
        }
        EXPECT_EQ(input.getText(), c.text) << c.what;
        EXPECT_EQ(input.getInputField().getCursor(), c.cursor) << c.what;
        EXPECT_TRUE(input.getFocused()) << c.what;
    }
    // Return and Tab with a modifier still end the focus and report the text.
    for (int endKey : {OF_KEY_RETURN, OF_KEY_TAB}) {
        ofxDatGuiTextInput input("", "");
        std::vector<std::string> events;
        input.onTextInputEvent([&events](ofxDatGuiTextInputEvent e) { events.push_back(e.text); });
        input.setFocused(true);
        key('a');
        // Ctrl held with the end key does not stop it from ending the focus and reporting "a".
        key(endKey, ctrl);
        EXPECT_FALSE(input.getFocused());
        EXPECT_EQ(events, std::vector<std::string>{"a"});
    }
}

TEST_F(Widgets, PasteKeepsTheStartMadeOfIdentifierCharacters) {
    const struct {
        const char* what;
        std::string clipboard;
        std::string text;
    } cases[] = {
        {"whole", "abcXYZ_0189-q", "abcXYZ_0189-q"},
        {"CR LF at the end", "client42\r\n", "client42"},
        {"LF at the end", "client42\n", "client42"},
        {"a blank inside", "first second", "first"},
        {"a leading blank", " client42", ""},
        {"a leading line break", "\nclient42", ""},
        {"a leading tab", "\tclient42", ""},
        {"a non-ASCII letter", "abc\xC3\xA9xyz", "abc"},
        {"a dot", "a.b", "a"},
        {"an embedded NUL", std::string("ab\0cd", 5), "ab"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        ofxDatGuiTextInputField field;
        field.setText("old text");
        field.clearTextChanged();
        // The focus highlights "old text"; the paste replaces it anyway and clears the highlight.
        field.onFocus();
        field.pasteText(c.clipboard);
        EXPECT_EQ(field.getText(), c.text) << c.what;
        EXPECT_EQ(field.getCursor(), c.text.size()) << c.what;
        // The changed flag is set even when the kept start is empty.
        EXPECT_TRUE(field.getTextChanged()) << c.what;
        EXPECT_FALSE(field.getHighlighted()) << c.what;
    }
}

TEST_F(Widgets, PasteKeepsEachOfItsSixtyFiveBytesAndNoOther) {
    // The digit 0 stands twice, which makes the 65 bytes.
    const std::string set = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567890_-";
    ASSERT_EQ(set.size(), 65u);
    ofxDatGuiTextInputField field;
    field.pasteText(set + "!");
    EXPECT_EQ(field.getText(), set);
    // The neighbours of each run of the set, and bytes far from it.
    for (int outside : {0x00, 0x09, 0x20, 0x2C, 0x2E, 0x2F, 0x3A, 0x40, 0x5B, 0x5E, 0x60, 0x7B,
                        0x7F, 0x80, 0xFF}) {
        field.pasteText(std::string("a") + char(outside) + "b");
        EXPECT_EQ(field.getText(), "a") << "byte " << outside;
    }
}

TEST_F(Widgets, PasteSendsNothingUntilTheFocusEnds) {
    // Without a window the clipboard is empty, so the paste empties the input.
    ofxDatGuiTextInput input("", "old");
    std::vector<std::string> events;
    input.onTextInputEvent([&events](ofxDatGuiTextInputEvent e) { events.push_back(e.text); });
    input.setFocused(true);
    // The empty clipboard replaces "old" with "", so the text has changed but no event is sent
    // yet.
    key('V', OF_KEY_CONTROL_MOD);
    EXPECT_EQ(input.getText(), "");
    EXPECT_TRUE(input.getFocused());
    EXPECT_TRUE(events.empty());
    // Return ends the focus and reports the changed, now empty, text.
    key(OF_KEY_RETURN);
    EXPECT_EQ(events, std::vector<std::string>{""});
}

TEST_F(Widgets, AMaskedFieldShowsOneMarkPerCharacterAndKeepsItsText) {
    ofxDatGuiTextInputField field;
    field.setMasked(true);
    field.setText("s\xC3\xA9qr\xF0\x9F\x98\x80t");
    // Six characters: s, a two-byte letter, q, r, a four-byte character and t, so six marks.
    EXPECT_EQ(field.getDisplayText(), "******");
    EXPECT_EQ(field.getText(), "s\xC3\xA9qr\xF0\x9F\x98\x80t");
    // Backspace removes the t as one character and x takes its place; the marks stay six.
    field.onKeyPressed(OF_KEY_BACKSPACE);
    field.onKeyPressed('x');
    EXPECT_EQ(field.getText(), "s\xC3\xA9qr\xF0\x9F\x98\x80x");
    EXPECT_EQ(field.getDisplayText(), "******");
    field.pasteText("Secret-42 rest");
    EXPECT_EQ(field.getText(), "Secret-42");
    // The paste stops at the blank, keeping nine characters and so nine marks.
    EXPECT_EQ(field.getDisplayText(), "*********");
    field.setMasked(false);
    // Unmasked, the display shows capitals because upper case is on by default.
    EXPECT_EQ(field.getDisplayText(), "SECRET-42");
}

TEST_F(Widgets, InputFieldEditsUtf8TextByCharacters) {
    const struct {
        const char* what;
        std::string start;
        std::vector<int> keys;
        std::string text;
        size_t cursor;
    } cases[] = {
        {"type", "", {'a', 'b'}, "ab", 2},
        {"backspace", "ab", {OF_KEY_BACKSPACE}, "a", 1},
        {"backspace a two-byte letter", "a\xC3\xA9", {OF_KEY_BACKSPACE}, "a", 1},
        {"insert in the middle", "ac", {OF_KEY_LEFT, 'b'}, "abc", 2},
        {"Latin-1 letter", "", {0xE9}, "\xC3\xA9", 2},
        {"delete at the cursor", "abc", {OF_KEY_HOME, OF_KEY_DEL}, "bc", 0},
        {"left over a two-byte letter", "\xC3\xA9", {OF_KEY_LEFT, 'x'}, "x\xC3\xA9", 1},
        {"special keys type nothing", "", {OF_KEY_CONTROL, OF_KEY_F1, OF_KEY_RETURN, 0x100}, "", 0},
        {"backspace a four-byte character", "a\xF0\x9F\x98\x80", {OF_KEY_BACKSPACE}, "a", 1},
        {"right over a four-byte character",
         "\xF0\x9F\x98\x80",
         {OF_KEY_HOME, OF_KEY_RIGHT, 'x'},
         "\xF0\x9F\x98\x80x",
         5},
        // Bytes that are not UTF-8 are characters of their own, as the font draws them.
        {"delete a byte that is not UTF-8", "\xFFz", {OF_KEY_HOME, OF_KEY_DEL}, "z", 0},
        {"backspace in a cut sequence", "z\xE2\x82", {OF_KEY_BACKSPACE}, "z\xE2", 2},
        {"an overlong form byte by byte",
         "\xC0\xAFz",
         {OF_KEY_END, OF_KEY_LEFT, OF_KEY_LEFT, 'x'},
         "\xC0x\xAFz",
         2},
    };
    for (const auto& c : cases) {
        ofxDatGuiTextInputField field;
        field.setText(c.start);
        for (int k : c.keys) {
            field.onKeyPressed(k);
        }
        EXPECT_EQ(field.getText(), c.text) << c.what;
        EXPECT_EQ(field.getCursor(), c.cursor) << c.what;
    }
}

TEST_F(Widgets, FocusHighlightsTheTextAndTypingReplacesIt) {
    ofxDatGuiTextInputField field;
    field.setText("old");
    field.clearTextChanged();
    field.onFocus();
    EXPECT_TRUE(field.getHighlighted());
    // The highlighted "old" is replaced by the typed n, and the changed flag cleared above is set
    // again.
    field.onKeyPressed('n');
    EXPECT_EQ(field.getText(), "n");
    EXPECT_TRUE(field.getTextChanged());
    field.setTextUpperCase(true);
    field.setText("Mixed é");
    EXPECT_EQ(field.getText(), "Mixed é");
    EXPECT_EQ(field.getDisplayText(), "MIXED É");
    // "Mixed " takes bytes 0 to 5 and é takes 6 and 7. Position 7 falls back to the start of é, at
    // 6.
    field.setCursor(7);  // inside the two bytes of é
    EXPECT_EQ(field.getCursor(), 6u);
    // Positions past the end clamp to the text size, 8 here.
    field.setCursor(100);
    EXPECT_EQ(field.getCursor(), field.getText().size());
}

TEST_F(Widgets, SliderRoundsToItsPrecisionAndStaysInRange) {
    const struct {
        float min;
        float max;
        int precision;
        double set;
        double expected;
    } cases[] = {
        {1, 15, 0, 7.6, 8},     {1, 15, 0, 20, 15},   {1, 15, 0, -3, 1},
        {0, 1, 2, 0.456, 0.46}, {1, 15, 0, 14.4, 14},
    };
    for (const auto& c : cases) {
        ofxDatGuiSlider slider("", c.min, c.max, c.min);
        slider.setPrecision(c.precision);
        slider.setValue(c.set);
        EXPECT_DOUBLE_EQ(slider.getValue(), c.expected) << c.set;
    }
    ofxDatGuiSlider slider("", 1, 15, 10);
    slider.setPrecision(0);
    // Precision 0 shows the value without decimals.
    EXPECT_EQ(slider.getDisplayValue(), "10");
}

TEST_F(Widgets, SliderSendsItsEventOnlyWhenTheValueChanges) {
    ofxDatGuiSlider slider("", 1, 15, 1);
    slider.setPrecision(0);
    std::vector<float> values;
    slider.onSliderEvent([&values](ofxDatGuiSliderEvent e) { values.push_back(e.value); });
    // Only this call sends. 8.2 rounds to the same 8, 9 with false sets the value silently, and
    // the last 9 is no change.
    slider.setValue(8);
    slider.setValue(8.2);  // rounds to the same value
    slider.setValue(9, false);
    slider.setValue(9);
    EXPECT_EQ(values, std::vector<float>{8});
    EXPECT_EQ(slider.getValue(), 9);
}

TEST_F(Widgets, SliderFollowsPressesOnItsTrack) {
    ofxDatGuiSlider slider("", 1, 15, 5);
    slider.setTheme(&theme);
    slider.setPosition(0, 0);
    slider.setWidth(432, 0);
    slider.setPrecision(0);
    ofRectangle track = slider.getTrack();
    int y = int(track.y + track.height / 2);
    for (const auto& c :
         {std::make_pair(track.getRight() - 1, 15.0), std::make_pair(track.x, 1.0)}) {
        pointerAt(int(c.first), y);
        press(int(c.first), y);
        slider.update();
        release(int(c.first), y);
        slider.update();
        EXPECT_EQ(slider.getValue(), c.second);
    }
    // The value box beside the track takes no press.
    ofRectangle box = slider.getValueBox();
    pointerAt(int(box.x + 5), y);
    // This press is left unreleased; TearDown releases it.
    press(int(box.x + 5), y);
    slider.update();
    EXPECT_EQ(slider.getValue(), 1);
}

TEST_F(Widgets, ScrollViewNumbersItsItemsAndShowsItsRows) {
    ofxDatGuiScrollView view("rooms", 3);
    view.setTheme(&theme);
    view.setPosition(0, 100);
    view.setWidth(300, 0);
    for (const char* name : {"A", "B", "C", "D", "E"}) {
        view.add(name);
    }
    ASSERT_EQ(view.getNumItems(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(view.get(i)->getIndex(), i);
        EXPECT_EQ(view.get(i)->getWidth(), 300);
        // Only the first three items, the rows the view was made with, are shown before any
        // scrolling.
        EXPECT_EQ(view.get(i)->getVisible(), i < 3);
    }
    EXPECT_EQ(view.getItemByName("D"), view.get(3));
    // An index past the last item gives no item, as does any index after clear().
    EXPECT_EQ(view.get(5), nullptr);
    view.clear();
    EXPECT_EQ(view.getNumItems(), 0);
    EXPECT_EQ(view.get(0), nullptr);
}

TEST_F(Widgets, ScrollViewScrollsWithTheWheelWhileEnabledAndUnderThePointer) {
    ofxDatGuiScrollView view("rooms", 2);
    view.setTheme(&theme);
    view.setPosition(0, 0);
    view.setWidth(300, 0);
    for (const char* name : {"A", "B", "C", "D"}) {
        view.add(name);
    }
    // x 500 lies beyond the 300-pixel view, so the wheel does nothing there.
    ofNotifyMouseScrolled(500, 10, 0, -1);  // outside
    EXPECT_EQ(view.getScrollOffset(), 0);
    view.setEnabled(false);
    ofNotifyMouseScrolled(10, 10, 0, -1);
    EXPECT_EQ(view.getScrollOffset(), 0);
    view.setEnabled(true);
    // Each step down scrolls one row. With four items and two rows the offset stops at 2, and a
    // large step up stops at 0.
    for (int expected : {1, 2, 2}) {
        ofNotifyMouseScrolled(10, 10, 0, -1);
        EXPECT_EQ(view.getScrollOffset(), expected);
    }
    ofNotifyMouseScrolled(10, 10, 0, 5);
    EXPECT_EQ(view.getScrollOffset(), 0);
}

TEST_F(Widgets, ScrollViewSendsTheClickedItemsIndex) {
    ofxDatGuiScrollView view("rooms", 2);
    view.setTheme(&theme);
    view.setPosition(0, 0);
    view.setWidth(300, 0);
    for (const char* name : {"A", "B", "C"}) {
        view.add(name);
    }
    std::vector<int> picked;
    view.onScrollViewEvent([&picked, &view](ofxDatGuiScrollViewEvent e) {
        EXPECT_EQ(e.parent, &view);
        EXPECT_EQ(e.target, view.get(e.index));
        picked.push_back(e.index);
    });
    auto clickRow = [&view](int row) {
        // Rows lie 41 pixels apart and y is 20 pixels into a row: row 1 is at y 61 and row 2 at y
        // 102, below the two rows shown.
        int y = row * 41 + 20;
        pointerAt(10, y);
        press(10, y);
        view.update();
        release(10, y);
        view.update();
    };
    clickRow(1);
    clickRow(2);  // below the two rows shown: nothing
    ofNotifyMouseScrolled(10, 10, 0, -1);
    // After one step of scrolling the second row shows the item at index 2, so the picked indexes
    // are 1 then 2; the disabled view picks nothing.
    clickRow(1);  // now the third item
    view.setEnabled(false);
    clickRow(0);
    EXPECT_EQ(picked, (std::vector<int>{1, 2}));
}

TEST(UpperCase, CapitalisesAsciiAndLatinOneLetters) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc XYZ 09_-", "ABC XYZ 09_-"},
        {"Salle \xC3\xA9t\xC3\xA9", "SALLE \xC3\x89T\xC3\x89"},
        {"\xC3\xB7", "\xC3\xB7"},  // the division sign has no capital
        {"stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E"},                             // neither has sharp s here
        {"\xC3", "\xC3"},                  // a cut sequence stays
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // beyond Latin-1: unchanged
    };
    // ofxDatGuiToUpper works on UTF-8 text; what is drawn for upper case comes from it, as in the
    // masked and focus tests above.
    for (const auto& c : cases) {
        EXPECT_EQ(ofxDatGuiToUpper(c.first), c.second) << c.first;
    }
}

}  // namespace
