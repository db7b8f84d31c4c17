#pragma once
// The wizard's input as the kit and the widgets deliver it, and settings on its command line:
// for the tests that drive the wizard object, with or without a window.

#include "ofApp.h"

// NEXT, BACK and a click on item `index` of the room list, as the widgets deliver them; a key
// press as the kit delivers it.
inline void next(ofApp& app) {
    app.onButtonEvent(ofxDatGuiButtonEvent(app.nextButton.get()));
}
inline void back(ofApp& app) {
    app.onButtonEvent(ofxDatGuiButtonEvent(app.backButton.get()));
}
inline void pick(ofApp& app, int index) {
    app.onScrollViewEvent(
        ofxDatGuiScrollViewEvent(app.roomList.get(), app.roomList->get(index), index));
}
inline void key(ofApp& app, int code) {
    ofKeyEventArgs args;
    args.key = code;
    app.keyPressed(args);
}

// Settings on the command line for one test.
class CommandLine {
public:
    explicit CommandLine(const SavedSettings& s) {
        argClientID = s.clientID;
        argSecret = s.secret;
        argRoomName = s.roomName;
        argRoomId = s.roomId;
        argAutoBookMinutes = s.autoBookMinutes;
        argAutoReleaseMinutes = s.autoReleaseMinutes;
    }
    ~CommandLine() {
        argClientID = argSecret = argRoomName = argRoomId = "";
        argAutoBookMinutes = argAutoReleaseMinutes = 0;
    }
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;
};
