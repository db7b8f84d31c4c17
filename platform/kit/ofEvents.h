/*
 * Declares the records a window fills for key, mouse and resize input, the listener list template
 * ofEvent, and the one ofCoreEvents set that ofEvents() returns. Listeners are member functions
 * stored with their owner pointer. notify calls a copy of the list taken under the lock, so a
 * handler may add or remove listeners without deadlock, and one removed during a notify still gets
 * that call.
 */
#pragma once
// Key and mouse events of the kit: records, listener lists, and the current mouse state.

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

// Modifier bits of a key event.
enum ofKeyModifier { OF_KEY_SHIFT_MOD = 1, OF_KEY_CONTROL_MOD = 2, OF_KEY_ALT_MOD = 4, OF_KEY_SUPER_MOD = 8 };

// Key codes above the character range.
enum {
    // Return, Esc, Tab, Backspace and Del use their ASCII control codes.
    OF_KEY_RETURN = 13,
    OF_KEY_ESC = 27,
    OF_KEY_TAB = 9,
    OF_KEY_BACKSPACE = 8,
    OF_KEY_DEL = 127,
    // Keys from OF_KEY_F1 up get no codepoint in ofNotifyKeyPressed; OF_KEY_CONTROL, OF_KEY_ALT,
    // OF_KEY_SHIFT and OF_KEY_SUPER lie below it.
    OF_KEY_F1 = 0xe000,
    OF_KEY_LEFT = 0xe064,
    OF_KEY_UP = 0xe065,
    OF_KEY_RIGHT = 0xe066,
    OF_KEY_DOWN = 0xe067,
    OF_KEY_PAGE_UP = 0xe068,
    OF_KEY_PAGE_DOWN = 0xe069,
    OF_KEY_HOME = 0xe06a,
    OF_KEY_END = 0xe06b,
    OF_KEY_INSERT = 0xe06c,
    OF_KEY_CONTROL = 0x200,
    OF_KEY_ALT = 0x400,
    OF_KEY_SHIFT = 0x1000,
    OF_KEY_SUPER = 0x4000,
};

enum ofMouseButton { OF_MOUSE_BUTTON_LEFT = 0, OF_MOUSE_BUTTON_RIGHT = 1, OF_MOUSE_BUTTON_MIDDLE = 2 };

struct ofKeyEventArgs {
    enum Type { Pressed, Released };
    Type type = Pressed;
    int key = 0;        // the key code (a character code for printable keys)
    int modifiers = 0;  // ofKeyModifier bits; Control is 2
    // The ofNotifyKey functions fill neither keycode nor isRepeat, so from them these stay 0 and
    // false.
    int keycode = 0;
    unsigned int codepoint = 0;
    bool isRepeat = false;

    // Example: modifiers 3 (Shift and Control) with OF_KEY_CONTROL_MOD gives true; a mask of
    // several bits is true when any one of them is set.
    bool hasModifier(int modifier) const { return (modifiers & modifier) != 0; }
};

struct ofMouseEventArgs {
    enum Type { Pressed, Moved, Released, Dragged, Scrolled, Entered, Exited };
    Type type = Moved;
    float x = 0;
    float y = 0;
    int button = 0;
    float scrollX = 0;
    float scrollY = 0;
    // mouseArgs leaves this at 0.
    int modifiers = 0;
};

struct ofResizeEventArgs {
    int width = 0;
    int height = 0;
};

// A list of listeners called in the order they were added, on the notifying thread.
template <typename Args>
class ofEvent {
public:
    // Each call appends a new entry, so adding the same owner and method twice calls the method
    // twice per notify.
    template <typename Owner>
    void add(Owner* owner, void (Owner::*method)(Args&)) {
        std::lock_guard<std::mutex> lock(mutex);
        listeners.push_back({owner, [owner, method](Args& a) { (owner->*method)(a); }});
    }
    // The method is ignored: every listener of that owner is removed from this event.
    template <typename Owner>
    void remove(Owner* owner, void (Owner::*)(Args&)) {
        removeOwner(owner);
    }
    void removeOwner(const void* owner) {
        std::lock_guard<std::mutex> lock(mutex);
        listeners.erase(std::remove_if(listeners.begin(), listeners.end(),
                                       [owner](const Entry& e) { return e.owner == owner; }),
                        listeners.end());
    }
    // Listeners run outside the lock on the caller's thread, in the order they were added; one
    // added during the loop waits for the next notify.
    void notify(Args& args) {
        std::vector<Entry> copy;
        {
            std::lock_guard<std::mutex> lock(mutex);
            copy = listeners;
        }
        for (auto& entry : copy) {
            entry.call(args);
        }
    }
    size_t size() const {
        std::lock_guard<std::mutex> lock(mutex);
        return listeners.size();
    }

private:
    // owner is used only to find entries for removal and is never dereferenced here.
    struct Entry {
        const void* owner;
        std::function<void(Args&)> call;
    };
    mutable std::mutex mutex;
    std::vector<Entry> listeners;
};

template <typename Args, typename Owner>
void ofAddListener(ofEvent<Args>& event, Owner* owner, void (Owner::*method)(Args&)) {
    event.add(owner, method);
}
template <typename Args, typename Owner>
void ofRemoveListener(ofEvent<Args>& event, Owner* owner, void (Owner::*method)(Args&)) {
    event.remove(owner, method);
}

// Of these, ofEvents.cpp notifies all but windowResized.
struct ofCoreEvents {
    ofEvent<ofKeyEventArgs> keyPressed;
    ofEvent<ofKeyEventArgs> keyReleased;
    ofEvent<ofMouseEventArgs> mouseMoved;
    ofEvent<ofMouseEventArgs> mouseDragged;
    ofEvent<ofMouseEventArgs> mousePressed;
    ofEvent<ofMouseEventArgs> mouseReleased;
    ofEvent<ofMouseEventArgs> mouseScrolled;
    ofEvent<ofResizeEventArgs> windowResized;
};

ofCoreEvents& ofEvents();

// Input from the window: updates the mouse state, notifies ofEvents() and the running app.
void ofNotifyKeyPressed(int key, int modifiers);
void ofNotifyKeyReleased(int key, int modifiers);
void ofNotifyMouseMoved(int x, int y);
void ofNotifyMouseDragged(int x, int y, int button);
void ofNotifyMousePressed(int x, int y, int button);
void ofNotifyMouseReleased(int x, int y, int button);
void ofNotifyMouseScrolled(int x, int y, float scrollX, float scrollY);

int ofGetMouseX();
int ofGetMouseY();
bool ofGetMousePressed(int button = -1);  // -1: any button
// A negative key asks whether any key is held.
bool ofGetKeyPressed(int key = -1);
