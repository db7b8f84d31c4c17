/*
 * Runs the service's presence loop on the kit's frames. setup clears the settings and portal state
 * and loads the settings, whose follow-up connects the camera, gets a token and the rooms and
 * starts tracking. update runs a tick once more than ten seconds have passed since lastTickMs. The
 * tick restarts tracking after a camera error, brings tracking up when the settings are configured
 * but tracking is off, and gives a current count to the occupancy rule, which posts through the
 * portal client. startTracking also sets lastTickMs, so a new start puts the next tick a full
 * interval away.
 */
#include "ofApp.h"

namespace {

constexpr int32_t kTickIntervalMs = 10000;
constexpr int kCallbackPeriodSeconds = 10;

}  // namespace

// urlLoader and settings are declared before portal, so both are built before it is handed them.
ofApp::ofApp()
    : settings(AppSettings::Program::service),
      portal(urlLoader, settings, PortalClient::StatusLine::logged) {}

void ofApp::setup() {
    ofSetFrameRate(5);
    ofSetEscapeQuitsApp(false);

    ofSetLogLevel(OF_LOG_ERROR);
    ofLogToFile("service.log", true);

    settings.configured = false;
    portal.accessToken = "";
    settings.roomName = "";
    settings.roomId = "";
    tickIntervalMs = kTickIntervalMs;
    lastTickMs = 0;
    occupancy = OccupancyRule();
    settings.autoBookMinutes = 1;
    settings.autoReleaseMinutes = 1;
    portal.portalOk = true;

    ofRegisterURLNotification(this);

    // Set before loadSettings, which can run the follow-up during the load.
    settings.setFollowUp([this] { startService(); });
    settings.loadSettings();
}

// A refused token ends the start with no rooms and no tracking; bringUpTracking tries again from
// the tick.
void ofApp::startService() {
    bool cameraFound = zazuVive.connectCamera();
    if (!portal.requestToken()) {
        return;
    }
    portal.requestRooms();
    if (cameraFound) {
        startTracking();
    }
}

void ofApp::startTracking() {
    lastTickMs = ofGetElapsedTimeMillis();
    zazuVive.startPeopleTracking(kCallbackPeriodSeconds);
}

void ofApp::update() {
    uint64_t now = ofGetElapsedTimeMillis();
    if (tickIsDue(now, lastTickMs, tickIntervalMs)) {
        lastTickMs = now;
        updatePresence();
    }
}

void ofApp::updatePresence() {
    bool taken = zazuVive.takeErrorFlag();
    if (taken) {
        ofLogError() << ofGetTimestampString()
                     << " RESTARTING PEOPLE TRACKING, error: " << zazuVive.getErrorText();
    }
    // Without a camera the tick changes nothing, and the rule keeps its runs.
    if (!zazuVive.connectCamera()) {
        return;
    }
    if (taken) {
        if (zazuVive.stopPeopleTracking()) {
            startTracking();
        }
    } else if (settings.configured && !zazuVive.isTracking()) {
        bringUpTracking();
    }
    // Without tracking, or before its first count, the count is not the room's: no rule.
    if (!zazuVive.hasCurrentCount()) {
        return;
    }
    // Read once: the report carries the count the rule decided on.
    int peopleCount = zazuVive.getPeopleCount();
    occupancy.apply(peopleCount, ofGetElapsedTimeMillis(), settings.autoBookMinutes,
                    settings.autoReleaseMinutes,
                    [this](int count) { return portal.postPresence(count); });
}

void ofApp::bringUpTracking() {
    // A start that found no network or no camera is tried again here, token first. Credentials
    // the portal refuses for good are not asked about every tick.
    if (portal.accessToken.empty()) {
        if (tokenRetries.waiting(ofGetElapsedTimeMillis())) {
            return;
        }
        if (!portal.requestToken()) {
            tokenRetries.failed(ofGetElapsedTimeMillis());
            return;
        }
        tokenRetries.reset();
    }
    startTracking();
}

void ofApp::draw() {}

void ofApp::exit() {
    ofUnregisterURLNotification(this);
    zazuVive.stopPeopleTracking();
}

void ofApp::windowResized(int, int) {}
void ofApp::keyPressed(int) {}
void ofApp::keyReleased(int) {}
void ofApp::mouseMoved(int, int) {}
void ofApp::mouseDragged(int, int, int) {}
void ofApp::mousePressed(int, int, int) {}
void ofApp::mouseReleased(int, int, int) {}
void ofApp::urlResponse(ofHttpResponse&) {}
