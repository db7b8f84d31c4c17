// The desktop window and drawing in it, read back from the window's pixels.
#include <gtest/gtest.h>

#include "kit_window_capture.h"
#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofTrueTypeFont.h"

namespace {

// Every test opens a 320×200 window that must be a ready GLFW window. Smoothing is off so shape
// edges land on exact pixels.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        ofSetupOpenGL(320, 200, OF_WINDOW);
        window = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isReady());
        ofDisableSmoothing();
    }
    // The window pointer stays null when the cast in SetUp failed, so the close is skipped.
    void TearDown() override {
        if (window != nullptr) {
            window->close();
        }
    }
    // Runs one frame's drawing and returns what it drew.
    template <typename Draw>
    ofPixels frame(Draw draw) {
        // Events are handled first, then the frame is drawn, and the pixels are read back before
        // endFrame closes the frame.
        window->pollEvents();
        window->beginFrame();
        draw();
        ofPixels pixels = kitReadWindowPixels(true);
        window->endFrame();
        return pixels;
    }
    // The colour as 0xRRGGBB, so it compares directly with the hex values the tests set.
    int at(const ofPixels& p, int x, int y) { return p.getColor(size_t(x), size_t(y)).getHex(); }

    ofAppGLFWWindow* window = nullptr;
};

TEST_F(Window, HasTheAskedSizeTitleAndSync) {
    EXPECT_EQ(ofGetWidth(), 320);
    EXPECT_EQ(ofGetHeight(), 200);
    ofSetWindowTitle("kit window");
    EXPECT_EQ(window->getWindowTitle(), "kit window");
    ofSetVerticalSync(true);
    EXPECT_TRUE(window->getVerticalSync());
    // A software renderer does not pace frames, so the loop must.
    EXPECT_FALSE(window->pacesFrames());
    EXPECT_EQ(window->getWindowMode(), OF_WINDOW);
}

TEST_F(Window, BackgroundAndRectanglesCoverExactlyTheirPixels) {
    ofBackgroundHex(0xFFFFFF);
    ofPixels p = frame([] {
        ofSetHexColor(0x212121);
        ofDrawRectangle(10, 20, 30, 40);
    });
    // A 30×40 rectangle at (10,20) covers x 10–39 and y 20–59. The cases check its inside corners
    // and one pixel beyond each edge.
    ASSERT_EQ(p.getWidth(), 320u);
    const struct {
        int x, y, color;
    } cases[] = {{10, 20, 0x212121}, {39, 59, 0x212121}, {9, 20, 0xFFFFFF},
                 {40, 20, 0xFFFFFF}, {10, 60, 0xFFFFFF}, {10, 19, 0xFFFFFF}};
    for (const auto& c : cases) {
        EXPECT_EQ(at(p, c.x, c.y), c.color) << c.x << "," << c.y;
    }
}

TEST_F(Window, LinesLieOnTheirRowOrColumn) {
    ofBackgroundHex(0xFFFFFF);
    ofPixels p = frame([] {
        ofSetHexColor(0x0022E0);
        // A line from x 50 to 150 on row 69 colours x 50–149 of that row and leaves the rows above
        // and below white.
        ofDrawLine(50, 69, 150, 69);
        ofPushStyle();
        ofSetLineWidth(2);
        ofSetHexColor(0xFF0909);
        ofDrawLine(200, 100, 200, 80);
        ofPopStyle();
        // ofPopStyle has restored the width and colour from before the push.
        EXPECT_EQ(ofGetLineWidth(), 1);
        EXPECT_EQ(ofGetColor().getHex(), 0x0022E0);
    });
    EXPECT_EQ(at(p, 50, 69), 0x0022E0);
    EXPECT_EQ(at(p, 149, 69), 0x0022E0);
    EXPECT_EQ(at(p, 100, 68), 0xFFFFFF);
    EXPECT_EQ(at(p, 100, 70), 0xFFFFFF);
    EXPECT_EQ(at(p, 200, 90), 0xFF0909);
}

TEST_F(Window, CirclesFillOrRing) {
    ofBackgroundHex(0xFFFFFF);
    ofPixels p = frame([] {
        ofSetHexColor(0x1FB260);
        ofFill();
        ofDrawCircle(60, 60, 10);
        ofNoFill();
        ofSetLineWidth(2);
        ofDrawCircle(160, 60, 10);
        ofFill();
    });
    EXPECT_EQ(at(p, 60, 60), 0x1FB260);
    EXPECT_EQ(at(p, 66, 60), 0x1FB260);
    EXPECT_EQ(at(p, 60, 75), 0xFFFFFF);
    EXPECT_EQ(at(p, 160, 60), 0xFFFFFF);  // the ring's middle stays clear
    // (167,67) is about 9.9 from the centre, so it lies on the 2-pixel ring, while the ring's
    // centre stays white.
    EXPECT_EQ(at(p, 167, 67), 0x1FB260);
}

TEST_F(Window, PicturesDrawAroundTheirAnchorTintedByTheColour) {
    ofPixels source;
    source.allocate(10, 10, 4);
    for (size_t y = 0; y < 10; ++y) {
        for (size_t x = 0; x < 10; ++x) {
            source.setColor(x, y, y < 5 ? ofColor(255, 0, 0) : ofColor(0, 0, 255));
        }
    }
    ofImage image;
    image.setFromPixels(source);
    // With a centred anchor, a 10×10 image drawn at (100,100) spans 95–104. Its upper half is red
    // and its lower half blue, and the white tint leaves the colours as they are.
    image.setAnchorPercent(0.5f, 0.5f);
    ofBackgroundHex(0xFFFFFF);
    ofPixels p = frame([&image] {
        ofSetHexColor(0xFFFFFF);
        image.draw(100, 100);
    });
    EXPECT_EQ(at(p, 96, 96), 0xFF0000);
    EXPECT_EQ(at(p, 103, 103), 0x0000FF);
    EXPECT_EQ(at(p, 94, 100), 0xFFFFFF);
    EXPECT_EQ(at(p, 100, 106), 0xFFFFFF);
}

TEST_F(Window, TextIsDrawnFromItsBaseline) {
    ofTrueTypeFont font;
    ASSERT_TRUE(font.load("/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf", 27, true, true));
    ofBackgroundHex(0xFFFFFF);
    ofPixels p = frame([&font] {
        ofSetHexColor(0x000000);
        font.drawString("H", 100, 100);
    });
    ofRectangle box = font.getStringBoundingBox("H", 100, 100);
    int left = int(box.x);
    int mid = int(box.y + box.height / 2);
    // The string is drawn on baseline y 100, so the H's ink reaches row 99 but not row 101, and
    // two pixels left of its box stay white.
    EXPECT_EQ(at(p, left + 1, mid), 0x000000);
    EXPECT_EQ(at(p, left + 1, 99), 0x000000);
    EXPECT_EQ(at(p, left + 1, 101), 0xFFFFFF);
    EXPECT_EQ(at(p, left - 2, mid), 0xFFFFFF);
}

TEST_F(Window, ClipboardTextRoundTrips) {
    // The text set on the window must be what the global clipboard getter returns.
    window->setClipboardString("abc-123");
    EXPECT_EQ(ofGetClipboardString(), "abc-123");
}

}  // namespace
