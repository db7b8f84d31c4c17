#pragma once
// The presence service's application object: loads the settings, connects the camera, gets a
// portal token, and every ten seconds applies the occupancy rule to the camera's people count,
// reporting the room's presence to the portal when the rule says so.

#include <cstdint>

#include "AppSettings.h"
#include "OccupancyRule.h"
#include "PortalClient.h"
#include "ofMain.h"
#include "ofxZazuVive.h"

class ofApp : public ofBaseApp {
public:
    ofApp();

    void setup() override;
    void update() override;
    void draw() override;
    void exit() override;

    // The service has no window and no input.
    void windowResized(int w, int h) override;
    void keyPressed(int key) override;
    void keyReleased(int key) override;
    void mouseMoved(int x, int y) override;
    void mouseDragged(int x, int y, int button) override;
    void mousePressed(int x, int y, int button) override;
    void mouseReleased(int x, int y, int button) override;
    void urlResponse(ofHttpResponse& response) override;

private:
    // The tick: restart tracking after a camera error, make sure a camera is connected, bring
    // tracking up when it is off, apply the occupancy rule to a current count and post a report
    // when it is due.
    void updatePresence();
    // The settings check's follow-up: camera, token, rooms, tracking.
    void startService();
    void startTracking();
    // Tracking is off with valid settings and a camera: a token when none is held (failed
    // requests in a row spaced out), then a start.
    void bringUpTracking();

    ofURLFileLoader urlLoader;
    ofxZazuVive zazuVive;
    AppSettings settings;  // clientID, secret, roomId, roomName, the minutes, configured
    PortalClient portal;   // accessToken, rooms, portalOk, noInternet
    int32_t tickIntervalMs = 0;
    uint64_t lastTickMs = 0;
    OccupancyRule occupancy;  // occupiedSinceMs, emptySinceMs, emptyReported
    RetryWaits tokenRetries;  // the token requests of bringUpTracking
};
