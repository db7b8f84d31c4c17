#include "ofxZazuVive.h"

#include "ofMain.h"

ofxZazuVive::ofxZazuVive() = default;

ofxZazuVive::~ofxZazuVive() {
    ofLog(OF_LOG_NOTICE) << ofGetTimestampString() << " ofxZazuVive: Exiting.";
}

bool ofxZazuVive::connectCamera() {
    // A pending error makes the cameras be listed again, but stays for takeErrorFlag: the
    // application restarts tracking on what that returns, so the error must not end here.
    if (connected && !callback.errorPending())
        return true;
    ofLog(OF_LOG_NOTICE) << ofGetTimestampString() << " ofxZazuVive: Connecting camera";
    connected = true;
    deviceIds = peopleCountApi.getDevices();
    if (deviceIds.empty()) {
        if (!noCameraReported) {
            ofLog(OF_LOG_ERROR) << ofGetTimestampString()
                                << " ofxZazuVive: No ZazuVive camera found.";
        }
        connected = false;
        needsInfo = true;
        noCameraReported = true;
    }
    if (connected && needsInfo) {
        CameraInfo info;
        std::string reason;
        if (!peopleCountApi.getCameraInfo(deviceIds.front(), &info, &reason)) {
            ofLog(OF_LOG_ERROR) << ofGetTimestampString()
                                << " ofxZazuVive: Failed to get camera's info. Reason: " << reason;
            connected = false;
        } else {
            ofLog(OF_LOG_ERROR) << ofGetTimestampString()
                                << " ofxZazuVive: Camera connected S/N: " << info.serialNumber
                                << " FW version: " << info.firmwareVersion;
            noCameraReported = false;
            needsInfo = false;
        }
    }
    return connected;
}

bool ofxZazuVive::startPeopleTracking(int callbackFrequencySeconds) {
    ofLog(OF_LOG_NOTICE) << ofGetTimestampString() << " ofxZazuVive: Starting people tracking.";
    if (deviceIds.empty())
        return false;
    std::string reason;
    callback.clearCountReceived();
    const bool started =
        peopleCountApi.start(deviceIds.front(), 0, std::vector<ExclusionZone>(),
                             callbackFrequencySeconds, &callback, false, &reason, -1);
    if (!started) {
        ofLog(OF_LOG_ERROR) << ofGetTimestampString()
                            << " ofxZazuVive: Failed to start people count monitor. Reason: "
                            << reason;
        // The camera may be gone: the next connectCamera lists the cameras again.
        connected = false;
    }
    tracking = started;
    return started;
}

bool ofxZazuVive::stopPeopleTracking() {
    ofLog(OF_LOG_NOTICE) << ofGetTimestampString() << " ofxZazuVive: Stopping people tracking.";
    // The facade forgets the camera whether or not its stop succeeds.
    tracking = false;
    if (deviceIds.empty())
        return true;
    std::string reason;
    const bool stopped = peopleCountApi.stop(deviceIds.front(), &reason);
    if (!stopped) {
        ofLog(OF_LOG_ERROR) << ofGetTimestampString()
                            << " ofxZazuVive: Failed to stop people count monitor. Reason: "
                            << reason;
    }
    return stopped;
}

int ofxZazuVive::getPeopleCount() {
    return callback.getLastCount();
}

bool ofxZazuVive::takeErrorFlag() {
    const bool taken = callback.takeErrorFlag();
    // The library reports nothing more for this camera: tracking is off until a start succeeds,
    // whether or not the application's restart gets that far.
    if (taken)
        tracking = false;
    return taken;
}

std::string ofxZazuVive::getErrorText() {
    return callback.getErrorText();
}

bool ofxZazuVive::hasCurrentCount() {
    return tracking && callback.countReceived();
}
