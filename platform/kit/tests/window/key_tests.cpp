// Real X keys (xdotool) through the desktop window: each press reaches the key event once,
// as a character or, with Control, Alt or Super held, as the key's own code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"

namespace {

struct Presses {
    void onKey(ofKeyEventArgs& e) {
        bool modifierKey = e.key == OF_KEY_SHIFT || e.key == OF_KEY_CONTROL ||
                           e.key == OF_KEY_ALT || e.key == OF_KEY_SUPER;
        if (!modifierKey) {
            keys.emplace_back(e.key, e.modifiers);
        }
    }
    std::vector<std::pair<int, int>> keys;
};

TEST(WindowKeys, EachPressArrivesOnceAsACharacterOrAsTheChordsKeyCode) {
    std::string title = "kit-key-test-" + std::to_string(getpid());
    ofSetupOpenGL(320, 120, OF_WINDOW);
    auto* window = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isReady());
    window->setWindowTitle(title);
    Presses presses;
    ofAddListener(ofEvents().keyPressed, &presses, &Presses::onKey);

    childprocess::ChildOptions options;
    options.searchPath = true;
    childprocess::ChildProcess tool(
        {"xdotool", "search", "--sync", "--name", title, "windowfocus", "--sync", "%1", "key",
         "--delay", "20", "a", "shift+b", "ctrl+c", "alt+x", "super+y", "ctrl+shift+v", "Return"},
        options);
    ASSERT_TRUE(tool.started()) << tool.error();
    // Return is the last key: events are taken until it came, at most 10 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto returned = [&presses] {
        return !presses.keys.empty() && presses.keys.back().first == OF_KEY_RETURN;
    };
    while ((tool.running() || !returned()) && std::chrono::steady_clock::now() < deadline) {
        window->pollEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(tool.finish(), 0) << "xdotool failed";
    ofRemoveListener(ofEvents().keyPressed, &presses, &Presses::onKey);
    window->close();

    const std::vector<std::pair<int, int>> expected = {
        {'a', 0},
        {'B', OF_KEY_SHIFT_MOD},
        {'C', OF_KEY_CONTROL_MOD},
        {'X', OF_KEY_ALT_MOD},
        {'Y', OF_KEY_SUPER_MOD},
        {'V', OF_KEY_CONTROL_MOD | OF_KEY_SHIFT_MOD},
        {OF_KEY_RETURN, 0},
    };
    EXPECT_EQ(presses.keys, expected);
}

}  // namespace
