// Real X keys (xdotool) through the window into a focused text input: characters, editing keys,
// the paste, and chords with Control, Alt or Super, which type nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "child_process.h"
#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"
#include "ofxDatGui.h"

namespace {

class KeyWindow : public ::testing::Test {
protected:
    void SetUp() override {
        title = "gui-key-test-" + std::to_string(getpid());
        ofSetupOpenGL(480, 120, OF_WINDOW);
        window = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isReady());
        window->setWindowTitle(title);
    }
    void TearDown() override {
        if (window != nullptr) {
            window->close();
        }
    }
    // Runs xdotool on this window while the window takes its events; then takes events until
    // done() holds, at most 10 s.
    void xdotool(const std::vector<std::string>& args, const std::function<bool()>& done) {
        std::vector<std::string> words = {"xdotool", "search",      "--sync", "--name",
                                          title,     "windowfocus", "--sync", "%1"};
        words.insert(words.end(), args.begin(), args.end());
        childprocess::ChildOptions options;
        options.searchPath = true;
        childprocess::ChildProcess tool(words, options);
        ASSERT_TRUE(tool.started()) << tool.error();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (tool.running() && std::chrono::steady_clock::now() < deadline) {
            window->pollEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(tool.finish(), 0) << "xdotool failed";
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            window->pollEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string title;
    ofAppGLFWWindow* window = nullptr;
};

TEST_F(KeyWindow, ChordsTypeNothingWhileThePasteAndTheEditingKeysAct) {
    ofxDatGuiTextInput input("", "");
    std::vector<std::string> events;
    input.onTextInputEvent([&events](ofxDatGuiTextInputEvent e) { events.push_back(e.text); });
    window->setClipboardString("Pasted_1 rest");
    input.setFocused(true);
    // Return ends the focus and sends the event, which marks the end of the keys.
    xdotool({"key", "--delay", "20", "ctrl+v", "a", "b", "ctrl+c", "ctrl+z", "ctrl+a", "alt+x",
             "super+y", "ctrl+shift+k", "shift+d", "BackSpace", "Left", "c", "Return"},
            [&events] { return !events.empty(); });
    EXPECT_EQ(events, std::vector<std::string>{"Pasted_1acb"});
    EXPECT_FALSE(input.getFocused());
}

}  // namespace
