// Fonts and pictures without a window: text layout at the baseline, FreeImage's row order,
// resizing, anchors and copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "kit_window_capture.h"
#include "ofImage.h"
#include "ofTrueTypeFont.h"

namespace {

// Every Font test depends on this file: SetUp asserts that it loads, so the tests fail at once on
// a system where it is not at this path.
const char* kRegular = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

class Font : public ::testing::Test {
protected:
    // The fourth argument true is what lets é be measured; HoldsLatinOneButNotBeyond loads the
    // same file with false, and é then measures 0.
    void SetUp() override { ASSERT_TRUE(font.load(kRegular, 11, true, true)); }
    ofTrueTypeFont font;
};

TEST_F(Font, MissingFileDoesNotLoad) {
    ofTrueTypeFont missing;
    EXPECT_FALSE(missing.load("/nonexistent/font.ttf", 11));
    EXPECT_FALSE(missing.isLoaded());
    // A font that failed to load still answers width queries, with 0, instead of failing.
    EXPECT_EQ(missing.stringWidth("abc"), 0);
}

TEST_F(Font, TextSitsOnItsBaseline) {
    // The y given is the baseline, not the top: with the pen at (100, 50), the box of a capital H
    // ends exactly at y 50.
    ofRectangle box = font.getStringBoundingBox("H", 100, 50);
    EXPECT_EQ(box.getBottom(), 50);  // a capital ends at the baseline
    // The top lies more than 8 pixels above the baseline, so an 11-point capital is taller than 8
    // pixels.
    EXPECT_LT(box.y, 50 - 8);
    EXPECT_NEAR(box.x, 100, 2);
    // The descender of p reaches below the baseline, so the box of "Hp" ends below 50.
    ofRectangle descender = font.getStringBoundingBox("Hp", 100, 50);
    EXPECT_GT(descender.getBottom(), 50);
}

TEST_F(Font, LineFeedContinuesOneLineHeightLowerAtTheStart) {
    ofRectangle one = font.getStringBoundingBox("H", 10, 40);
    ofRectangle two = font.getStringBoundingBox("H\nH", 10, 40);
    // The second line starts at the same x, so the box of "H\nH" has the same x and width as one H
    // and ends exactly one line height lower.
    EXPECT_FLOAT_EQ(two.getBottom(), one.getBottom() + font.getLineHeight());
    EXPECT_FLOAT_EQ(two.x, one.x);
    EXPECT_FLOAT_EQ(two.width, one.width);
    // These bounds only check that the line height is sensible for an 11-point font.
    EXPECT_GT(font.getLineHeight(), 14);
    EXPECT_LT(font.getLineHeight(), 24);
}

TEST_F(Font, TabAdvancesFourSpaces) {
    float space = font.getSpaceSize();
    ASSERT_GT(space, 0);
    const struct {
        std::string text;
        float advance;  // of the second H's pen position over the first's
    } cases[] = {{"H\tH", 4 * space}, {"H\t\t\tH", 12 * space}, {"H    H", 4 * space}};
    // h is how far the box of "HH" reaches beyond one H. Only its sign is checked.
    float h = font.getStringBoundingBox("HH", 0, 0).width - font.stringWidth("H");
    for (const auto& c : cases) {
        // For example, with a space of 3, "H\t\t\tH" must measure the width of "HH" plus 36,
        // within 1.01 for rounding. Four spaces and one tab must come out equal.
        EXPECT_NEAR(font.stringWidth(c.text), font.stringWidth("HH") + c.advance, 1.01) << c.text;
    }
    EXPECT_GT(h, 0);
}

TEST_F(Font, WidthIsTheBoxOfTheDrawnText) {
    EXPECT_EQ(font.stringWidth(""), 0);
    // The width is the box of the drawn glyphs, so spaces alone measure 0 and a trailing space
    // adds nothing.
    EXPECT_EQ(font.stringWidth("   "), 0);
    EXPECT_FLOAT_EQ(font.stringWidth("ab "), font.stringWidth("ab"));
    EXPECT_GT(font.stringWidth("abc"), font.stringWidth("ab"));
    EXPECT_FLOAT_EQ(font.stringHeight("H"), font.getStringBoundingBox("H", 0, 0).height);
}

TEST_F(Font, HoldsLatinOneButNotBeyond) {
    EXPECT_GT(font.stringWidth("\xC3\xA9"), 0);      // é, U+00E9
    // This character is beyond 255, so it draws nothing and adds no width.
    EXPECT_EQ(font.stringWidth("\xE2\x82\xAC"), 0);  // €, beyond 255
    ofTrueTypeFont ascii;
    ASSERT_TRUE(ascii.load(kRegular, 11, true, false));
    EXPECT_EQ(ascii.stringWidth("\xC3\xA9"), 0);
    // Bytes that are not UTF-8 are skipped.
    EXPECT_FLOAT_EQ(font.stringWidth("a\xFF"
                                     "b"),
                    font.stringWidth("ab"));
}

class Picture : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named by process id, so test processes running at the same time do not
        // share it. TearDown removes it.
        dir = std::filesystem::temp_directory_path() / ("kit-pictures-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        // 4 x 2: top row red, bottom row blue, the last column half transparent green.
        ofPixels pixels;
        // Four channels, so alpha survives the PNG round trip.
        pixels.allocate(4, 2, 4);
        for (size_t x = 0; x < 4; ++x) {
            pixels.setColor(x, 0, ofColor(255, 0, 0));
            pixels.setColor(x, 1, ofColor(0, 0, 255));
        }
        // Only the top pixel of the last column gets green with alpha 128; (3, 1) stays blue.
        pixels.setColor(3, 0, ofColor(0, 255, 0, 128));
        ofImage image;
        image.setFromPixels(pixels);
        path = (dir / "p.png").string();
        // Every Picture test starts from this saved file.
        ASSERT_TRUE(image.save(path));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    std::string path;
};

TEST_F(Picture, LoadsRowsFromTheTopWithAlpha) {
    ofImage image;
    ASSERT_TRUE(image.load(path));
    EXPECT_EQ(image.getWidth(), 4);
    EXPECT_EQ(image.getHeight(), 2);
    // Red at y 0 and blue at y 1 show that rows come back top first, not in FreeImage's bottom-up
    // order.
    EXPECT_EQ(image.getPixels().getColor(0, 0), ofColor(255, 0, 0));
    EXPECT_EQ(image.getPixels().getColor(0, 1), ofColor(0, 0, 255));
    EXPECT_EQ(image.getPixels().getColor(3, 0), ofColor(0, 255, 0, 128));
}

TEST_F(Picture, BadFilesDoNotLoad) {
    std::string text = (dir / "not-a-picture.png").string();
    FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("hello", f);
    std::fclose(f);
    ofImage image;
    EXPECT_FALSE(image.load(text));
    EXPECT_FALSE(image.load((dir / "missing.png").string()));
    // Neither failed load leaves pixels behind.
    EXPECT_FALSE(image.isAllocated());
}

TEST_F(Picture, ResizesAndCopiesKeepTheirOwnPixels) {
    ofImage image;
    ASSERT_TRUE(image.load(path));
    ofImage copy = image;
    // Only the copy is resized; the original keeping width 4 shows the copy has its own pixels.
    copy.resize(8, 4);
    EXPECT_EQ(copy.getWidth(), 8);
    EXPECT_EQ(copy.getHeight(), 4);
    EXPECT_EQ(image.getWidth(), 4);
    // Still red on top and blue below after scaling.
    ofColor top = copy.getPixels().getColor(0, 0);
    ofColor bottom = copy.getPixels().getColor(0, 3);
    // The loose thresholds allow for colours blended while scaling.
    EXPECT_GT(top.r, 200);
    EXPECT_LT(top.b, 60);
    EXPECT_GT(bottom.b, 200);
    EXPECT_LT(bottom.r, 60);
    // A zero width is refused, and the copy keeps its size of 8 by 4.
    copy.resize(0, 3);  // refused
    EXPECT_EQ(copy.getWidth(), 8);
}

TEST_F(Picture, SavesWindowPixelsAsPng) {
    ofPixels pixels;
    pixels.allocate(2, 2, 4);
    pixels.setColor(1, 0, ofColor(10, 20, 30));
    std::string shot = (dir / "shot.png").string();
    ASSERT_TRUE(kitSavePixelsPng(pixels, shot));
    ofImage back;
    ASSERT_TRUE(back.load(shot));
    EXPECT_EQ(back.getPixels().getColor(1, 0), ofColor(10, 20, 30));
    // Empty pixels are refused rather than written as a PNG.
    EXPECT_FALSE(kitSavePixelsPng(ofPixels(), shot));
}

}  // namespace
