// Text inputs in a real window: the clipboard pasted with Ctrl+V, and a masked input's pixels.
#include <gtest/gtest.h>

#include <memory>

#include "kit_window_capture.h"
#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofxDatGui.h"

namespace {

// Each test gets a new 480×120 window and a theme whose font must load, because every pixel
// comparison below depends on drawn glyphs; TearDown closes the window so the next test's setup
// starts without one.
class InputWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ofSetupOpenGL(480, 120, OF_WINDOW);
        window = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isReady());
        theme.font.file = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
        theme.font.size = 10;
        theme.init();
        ASSERT_TRUE(theme.font.ptr->isLoaded());
        theme.layout.height = 40;
        // Puts the pointer above and left of the window, outside every input, so no input is drawn
        // under the pointer.
        ofNotifyMouseMoved(-100, -100);
    }
    void TearDown() override {
        if (window != nullptr) {
            window->close();
        }
    }

    // Every input shares one theme, position and width, so two inputs drawn alone differ only by
    // their text, mask and focus.
    std::unique_ptr<ofxDatGuiTextInput> makeInput(const std::string& text, bool masked) {
        auto input = std::make_unique<ofxDatGuiTextInput>("", text);
        input->setTheme(&theme);
        input->setPosition(10, 20);
        input->setWidth(440, 0);
        input->setMasked(masked);
        return input;
    }
    // What one input draws in a frame of its own.
    ofPixels drawn(ofxDatGuiTextInput& input) {
        // Events are taken first, beginFrame clears the back buffer, and the back buffer is read
        // before endFrame swaps it away.
        window->pollEvents();
        window->beginFrame();
        ofBackgroundHex(0xFFFFFF);
        input.draw();
        ofPixels pixels = kitReadWindowPixels(true);
        window->endFrame();
        return pixels;
    }
    // Byte-for-byte equality; pixels of different sizes never count as equal.
    static bool same(const ofPixels& a, const ofPixels& b) {
        return a.size() == b.size() && std::equal(a.getData(), a.getData() + a.size(), b.getData());
    }

    ofAppGLFWWindow* window = nullptr;
    ofxDatGuiTheme theme;
};

// Only the clipboard's first line, the 14 characters before "\r\n", ends up as the text, and
// nothing of "typed before" remains; the event waits for Return.
TEST_F(InputWindow, ControlVPastesTheStartOfTheClipboard) {
    auto input = makeInput("typed before", false);
    std::vector<std::string> events;
    input->onTextInputEvent([&events](ofxDatGuiTextInputEvent e) { events.push_back(e.text); });
    window->setClipboardString("Client_ID-0042\r\nsecond line");
    input->setFocused(true);
    // An upper-case 'V' with Control, the code the window sends for that chord.
    ofNotifyKeyPressed('V', OF_KEY_CONTROL_MOD);
    EXPECT_EQ(input->getText(), "Client_ID-0042");
    EXPECT_EQ(input->getInputField().getCursor(), 14u);
    EXPECT_TRUE(events.empty());
    ofNotifyKeyPressed(OF_KEY_RETURN, 0);
    EXPECT_EQ(events, std::vector<std::string>{"Client_ID-0042"});
}

TEST_F(InputWindow, AMaskedInputDrawsMarksAndNeverItsText) {
    const std::string secret = "Wq9Mz";
    // The same comparisons run unfocused and focused.
    for (bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "focused" : "not focused");
        auto masked = makeInput(secret, true);
        auto marks = makeInput("*****", false);
        auto clear = makeInput(secret, false);
        // Four marks against a five-character secret: the number of marks follows the text's
        // length.
        auto shorter = makeInput("****", false);
        masked->setFocused(focused);
        marks->setFocused(focused);
        clear->setFocused(focused);
        shorter->setFocused(focused);
        ofPixels maskedPixels = drawn(*masked);
        // Exactly what five marks draw, cursor and highlight included ...
        EXPECT_TRUE(same(maskedPixels, drawn(*marks)));
        // ... and neither the text itself nor another number of marks.
        EXPECT_FALSE(same(maskedPixels, drawn(*clear)));
        EXPECT_FALSE(same(maskedPixels, drawn(*shorter)));
        // Masking changes only the drawing; getText still returns the secret.
        EXPECT_EQ(masked->getText(), secret);
    }
}

}  // namespace
