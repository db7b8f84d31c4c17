// Input from the window. As in the kit's event order, the running app hears an event first,
// then the listeners of ofEvents().

#include "ofEvents.h"

#include <atomic>
#include <set>

#include "kit_runner.h"
#include "ofAppRunner.h"

namespace {

// The last position any mouse event reported; atomics so ofGetMouseX and ofGetMouseY may be read
// from any thread.
std::atomic<int> mouseX{0};
std::atomic<int> mouseY{0};

// One mutex guards both sets. A set holds each key or button once, so two presses of one key
// without a release leave one entry and one release clears it.
std::mutex pressedMutex;
std::set<int> pressedButtons;
std::set<int> pressedKeys;

void moveMouse(int x, int y) {
    mouseX = x;
    mouseY = y;
}

ofMouseEventArgs mouseArgs(ofMouseEventArgs::Type type, int x, int y, int button) {
    ofMouseEventArgs args;
    args.type = type;
    args.x = static_cast<float>(x);
    args.y = static_cast<float>(y);
    args.button = button;
    return args;
}

}  // namespace

// A function-local static: built on first use, with its construction safe against concurrent first
// calls.
ofCoreEvents& ofEvents() {
    static ofCoreEvents events;
    return events;
}

// The set is updated before anyone is notified, so a handler calling ofGetKeyPressed(key) already
// sees the key held.
void ofNotifyKeyPressed(int key, int modifiers) {
    {
        std::lock_guard<std::mutex> lock(pressedMutex);
        pressedKeys.insert(key);
    }
    ofKeyEventArgs args;
    args.type = ofKeyEventArgs::Pressed;
    args.key = key;
    args.modifiers = modifiers;
    // Only keys below OF_KEY_F1 carry a codepoint; OF_KEY_LEFT (0xe064) and the other keys above
    // it get 0.
    args.codepoint = key >= 0 && key < OF_KEY_F1 ? static_cast<unsigned int>(key) : 0;
    if (ofBaseApp* app = ofGetAppPtr()) {
        app->keyPressed(args);
    }
    ofEvents().keyPressed.notify(args);
    // Checked after the app and the listeners have seen Escape; ofExit only sets a flag, so the
    // current frame still completes.
    if (key == OF_KEY_ESC && kitrunner::escapeQuitsApp()) {
        ofExit(0);
    }
}

void ofNotifyKeyReleased(int key, int modifiers) {
    {
        std::lock_guard<std::mutex> lock(pressedMutex);
        pressedKeys.erase(key);
    }
    ofKeyEventArgs args;
    args.type = ofKeyEventArgs::Released;
    args.key = key;
    args.modifiers = modifiers;
    args.codepoint = key >= 0 && key < OF_KEY_F1 ? static_cast<unsigned int>(key) : 0;
    if (ofBaseApp* app = ofGetAppPtr()) {
        app->keyReleased(args);
    }
    ofEvents().keyReleased.notify(args);
}

// The position is stored first, so handlers calling ofGetMouseX or ofGetMouseY see this event's
// position.
void ofNotifyMouseMoved(int x, int y) {
    moveMouse(x, y);
    auto args = mouseArgs(ofMouseEventArgs::Moved, x, y, 0);
    if (ofBaseApp* app = ofGetAppPtr()) {
        app->mouseMoved(x, y);
    }
    ofEvents().mouseMoved.notify(args);
}

void ofNotifyMouseDragged(int x, int y, int button) {
    moveMouse(x, y);
    auto args = mouseArgs(ofMouseEventArgs::Dragged, x, y, button);
    if (ofBaseApp* app = ofGetAppPtr()) {
        app->mouseDragged(x, y, button);
    }
    ofEvents().mouseDragged.notify(args);
}

void ofNotifyMousePressed(int x, int y, int button) {
    moveMouse(x, y);
    {
        std::lock_guard<std::mutex> lock(pressedMutex);
        pressedButtons.insert(button);
    }
    auto args = mouseArgs(ofMouseEventArgs::Pressed, x, y, button);
    if (ofBaseApp* app = ofGetAppPtr()) {
        app->mousePressed(x, y, button);
    }
    ofEvents().mousePressed.notify(args);
}

void ofNotifyMouseReleased(int x, int y, int button) {
    moveMouse(x, y);
    {
        std::lock_guard<std::mutex> lock(pressedMutex);
        // Erasing a button that is not in the set leaves it unchanged.
        pressedButtons.erase(button);
    }
    auto args = mouseArgs(ofMouseEventArgs::Released, x, y, button);
    if (ofBaseApp* app = ofGetAppPtr()) {
        app->mouseReleased(x, y, button);
    }
    ofEvents().mouseReleased.notify(args);
}

void ofNotifyMouseScrolled(int x, int y, float scrollX, float scrollY) {
    moveMouse(x, y);
    auto args = mouseArgs(ofMouseEventArgs::Scrolled, x, y, 0);
    args.scrollX = scrollX;
    args.scrollY = scrollY;
    if (ofBaseApp* app = ofGetAppPtr()) {
        app->mouseScrolled(x, y, scrollX, scrollY);
    }
    ofEvents().mouseScrolled.notify(args);
}

int ofGetMouseX() {
    return mouseX;
}

int ofGetMouseY() {
    return mouseY;
}

// A negative button asks whether any button is held.
bool ofGetMousePressed(int button) {
    std::lock_guard<std::mutex> lock(pressedMutex);
    return button < 0 ? !pressedButtons.empty() : pressedButtons.count(button) > 0;
}

bool ofGetKeyPressed(int key) {
    std::lock_guard<std::mutex> lock(pressedMutex);
    return key < 0 ? !pressedKeys.empty() : pressedKeys.count(key) > 0;
}
