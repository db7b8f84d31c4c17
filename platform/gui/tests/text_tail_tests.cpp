// Which end of a long text an input field draws: the first character from which the rest fits,
// the same as measuring every tail with the font, whatever the text holds.
#include <gtest/gtest.h>
#include <utf8cpp/utf8.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ofxDatGuiTextInputField.h"

namespace {

// SetUp asserts that this file loads at size 10, so every test here stops at once on a system
// without it.
const char* const kFontFile = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
// Twice the field's 8-pixel text margin. The reference start below gets the same room
// getVisibleStart uses: width minus 16.
const float kMargins = 16;  // the field's text margin on both sides

// Steps the way the field does: a valid UTF-8 sequence is passed whole and any other byte counts
// as one character. The reference and the field therefore try the same starts. The position must
// be below the text size, which measuredStart ensures.
size_t nextCharacter(const std::string& text, size_t position) {
    auto it = text.begin() + static_cast<std::ptrdiff_t>(position);
    try {
        utf8::next(it, text.end());
    } catch (const utf8::exception&) {
        ++it;
    }
    return static_cast<size_t>(it - text.begin());
}

// Every tail measured from the start until one fits.
size_t measuredStart(const std::string& shown, const ofTrueTypeFont& font, float room) {
    size_t start = 0;
    // The quadratic reference. The empty tail at shown.size() always ends the loop, so with a room
    // below zero the result is the size and nothing is drawn. For example, width 10 gives a room
    // of -6.
    while (start < shown.size() && font.stringWidth(shown.substr(start)) > room) {
        start = nextCharacter(shown, start);
    }
    return start;
}

class TextTail : public ::testing::Test {
protected:
    void SetUp() override {
        font = std::make_shared<ofTrueTypeFont>();
        // A failed load ends the test before any field is built with an empty font.
        ASSERT_TRUE(font->load(kFontFile, 10));
    }
    // Builds a new field for each call and checks getVisibleStart against the reference. The
    // reference measures the field's display text (marks, capitals or as typed) in the same room.
    // It returns the start so a test can also expect a number.
    size_t visibleStart(const std::string& text, int width, bool masked = false,
                        bool upperCase = true) {
        ofxDatGuiTextInputField field;
        field.setFont(font);
        field.setBounds(0, 0, width, 36);
        field.setMasked(masked);
        field.setTextUpperCase(upperCase);
        field.setText(text);
        size_t start = field.getVisibleStart();
        // The streamed width and text name the failing case among the many checked in one loop.
        EXPECT_EQ(start, measuredStart(field.getDisplayText(), *font, float(width) - kMargins))
            << "width " << width << ", text \"" << text << "\"";
        return start;
    }
    std::shared_ptr<ofTrueTypeFont> font;
};

std::string repeated(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += part;
    }
    return out;
}

TEST_F(TextTail, ATextExactlyAsWideAsTheFieldShowsWholeAndOnePixelLessLosesItsStart) {
    const std::string text = "ClientId0042";
    ofxDatGuiTextInputField field;
    field.setText(text);
    // exact is the capitalised display width, "CLIENTID0042", plus both margins, so the room
    // equals the text's width and it all shows. One pixel less drops only the first character,
    // giving start 1.
    int exact = int(font->stringWidth(field.getDisplayText()) + kMargins);
    EXPECT_EQ(visibleStart(text, exact), 0u);
    EXPECT_EQ(visibleStart(text, exact - 1), 1u);
    EXPECT_EQ(visibleStart(text, exact, true), 0u);  // twelve marks are narrower
}

TEST_F(TextTail, EveryKindOfTextEndsWhereEachTailMeasuredEnds) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"short", "abc"},
        {"a client ID", "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789_-Qw"},
        {"a long secret", repeated("Wq9_mZ-il1", 60)},
        {"two-byte Latin-1 letters", repeated("a\xC3\xA9\xC3\x80W\xC3\xBC", 40)},
        {"characters the font lacks", repeated("ab\xF0\x9F\x98\x80\xE4\xB8\xAD", 40)},
        {"only characters the font lacks", repeated("\xE4\xB8\xAD", 300)},
        {"bytes that are not UTF-8", repeated("\xFFz\xC3\xE2\x82Wy\xC0\xAF", 30)},
        {"only blanks", repeated(" ", 400)},
        {"blanks before a word", repeated(" ", 300) + "word"},
        {"a word before blanks", "word" + repeated(" ", 300)},
        {"line feeds, the last line short", repeated("abcdefghijklmnop", 20) + "\nxy\nz"},
        {"line feeds, the first line short", "x\n" + repeated("WWWWWW", 30)},
        {"many short lines", repeated("ab\n", 200)},
        {"tabs", repeated("ab\tc", 60)},
        {"lower case kept", "lower case kept LOWER"},
    };
    // Width 0 and 10 leave a negative room and 16 leaves none. 17 leaves one pixel; the others fit
    // a few characters up to much of a text.
    const int widths[] = {0, 10, 16, 17, 40, 120, 200, 428};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int width : widths) {
            // Each text at each width is checked masked and unmasked with capitals, then once more
            // unmasked as typed.
            for (bool masked : {false, true}) {
                visibleStart(c.text, width, masked, true);
            }
            visibleStart(c.text, width, false, false);
        }
    }
}

TEST_F(TextTail, RandomTextsEndWhereEachTailMeasuredEnds) {
    // The blank stands twice so blanks come up twice as often. Line feeds, tabs, characters the
    // font lacks and bytes that are not UTF-8 mix with narrow and wide letters.
    const std::vector<std::string> pieces = {"a",
                                             "W",
                                             "i",
                                             "l",
                                             "m",
                                             "1",
                                             "_",
                                             "-",
                                             " ",
                                             " ",
                                             "\xC3\xA9",
                                             "\xC3\x80",
                                             "\n",
                                             "\t",
                                             "\xF0\x9F\x98\x80",
                                             "\xE4\xB8\xAD",
                                             "\xFF",
                                             "\xC3",
                                             ".",
                                             "j",
                                             "f",
                                             "\xC2\xA0"};
    // A fixed seed makes every run draw the same 400 texts. Each has up to 59 pieces and a width
    // from 0 to 239, is masked one time in four and in capitals one time in two.
    std::mt19937 random(26);
    for (int n = 0; n < 400; ++n) {
        std::string text;
        int length = int(random() % 60);
        for (int i = 0; i < length; ++i) {
            text += pieces[random() % pieces.size()];
        }
        int width = int(random() % 240);
        visibleStart(text, width, random() % 4 == 0, random() % 2 == 0);
    }
}

}  // namespace
