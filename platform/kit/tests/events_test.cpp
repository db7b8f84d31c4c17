/*
 * Tests that input raised during a frame reaches the running app first and then the listeners
 * added to ofEvents, and that mouse and key state can be read between press and release and is
 * clear after. Tests too that URL notification listeners are added to ofURLResponseEvent, are
 * notified, and are removed by owner. The heard vector collects, in order, what the app and the
 * listener received.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ofAppNoWindow.h"
#include "ofAppRunner.h"
#include "ofEvents.h"
#include "ofURLFileLoader.h"

namespace {

// Shared by the app and the listener so one order shows both; cleared at the start of the test.
std::vector<std::string> heard;

class ListeningApp : public ofBaseApp {
public:
    void update() override {
        ofNotifyMouseMoved(10, 20);
        ofNotifyMousePressed(30, 40, OF_MOUSE_BUTTON_LEFT);
        // Read between press and release, while the left button is down.
        pressedDuringFrame = ofGetMousePressed(OF_MOUSE_BUTTON_LEFT) && ofGetMousePressed();
        ofNotifyMouseReleased(31, 41, OF_MOUSE_BUTTON_LEFT);
        ofNotifyKeyPressed('v', OF_KEY_CONTROL_MOD);
        keyDown = ofGetKeyPressed('v');
        ofNotifyKeyReleased('v', OF_KEY_CONTROL_MOD);
        // Ending after one frame makes ofRunApp return.
        ofExit(0);
    }
    void mouseMoved(int x, int y) override { heard.push_back("app moved " + at(x, y)); }
    void mousePressed(int x, int y, int button) override {
        heard.push_back("app pressed " + at(x, y) + " " + std::to_string(button));
    }
    void mouseReleased(int x, int y, int) override { heard.push_back("app released " + at(x, y)); }
    void keyPressed(ofKeyEventArgs& key) override {
        heard.push_back("app key " + std::to_string(key.key) + " ctrl " +
                        std::to_string(key.hasModifier(OF_KEY_CONTROL_MOD)));
    }
    static std::string at(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

    // Static, since ofRunApp deletes the app before the test reads them.
    static inline bool pressedDuringFrame = false;
    static inline bool keyDown = false;
};

struct Listener {
    void onPressed(ofMouseEventArgs& args) {
        heard.push_back("listener pressed " +
                        ListeningApp::at(static_cast<int>(args.x), static_cast<int>(args.y)));
    }
    void onKey(ofKeyEventArgs& args) {
        heard.push_back("listener key " + std::to_string(args.key));
    }
};

TEST(EventsTest, TheRunningAppHearsInputFirstThenListenersAndMouseStateFollows) {
    heard.clear();
    Listener listener;
    ofAddListener(ofEvents().mousePressed, &listener, &Listener::onPressed);
    ofAddListener(ofEvents().keyPressed, &listener, &Listener::onKey);
    ofSetupOpenGL(std::make_shared<ofAppNoWindow>(), 400, 300, OF_WINDOW);
    ofRunApp(new ListeningApp);
    ofRemoveListener(ofEvents().mousePressed, &listener, &Listener::onPressed);
    ofRemoveListener(ofEvents().keyPressed, &listener, &Listener::onKey);

    // mouseMoved has no listener here; for each press the app comes before the listener; 'v' is
    // 118, the left button 0, and ctrl reads 1.
    const std::vector<std::string> expected = {
        "app moved 10,20",    "app pressed 30,40 0", "listener pressed 30,40",
        "app released 31,41", "app key 118 ctrl 1",  "listener key 118",
    };
    EXPECT_EQ(heard, expected);
    EXPECT_TRUE(ListeningApp::pressedDuringFrame);
    EXPECT_TRUE(ListeningApp::keyDown);
    // After the releases nothing reads as pressed, and the mouse position is the one the release
    // gave, 31,41.
    EXPECT_FALSE(ofGetMousePressed());
    EXPECT_FALSE(ofGetKeyPressed());
    EXPECT_EQ(ofGetMouseX(), 31);
    EXPECT_EQ(ofGetMouseY(), 41);
}

class NotifiedApp : public ofBaseApp {
public:
    // PlainApp keeps ofBaseApp's urlResponse and is still registered and counted.
    void urlResponse(ofHttpResponse& response) override { lastStatus = response.status; }
    int lastStatus = 0;
};
class PlainApp : public ofBaseApp {};

TEST(EventsTest, UrlNotificationListenersAreRegisteredAndRemoved) {
    NotifiedApp notified;
    PlainApp plain;
    ofRegisterURLNotification(&notified);
    ofRegisterURLNotification(&plain);
    EXPECT_EQ(ofURLResponseEvent().size(), 2u);
    ofHttpResponse response(ofHttpRequest(), 204, "");
    ofURLResponseEvent().notify(response);
    EXPECT_EQ(notified.lastStatus, 204);
    ofUnregisterURLNotification(&notified);
    ofUnregisterURLNotification(&plain);
    // removeOwner takes each listener's entry off, leaving none.
    EXPECT_EQ(ofURLResponseEvent().size(), 0u);
}

}  // namespace
