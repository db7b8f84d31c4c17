#pragma once
// The camera wrapper both programs embed: connects the first attached camera, starts and stops
// people tracking on it and keeps the last count and error for the application.

#include <string>
#include <vector>

#include "PeopleCountCB.h"
#include "ZazuVivePeopleCountAPI.h"

class ofxZazuVive {
public:
    // Throws what the facade's construction throws.
    ofxZazuVive();
    ~ofxZazuVive();
    ofxZazuVive(const ofxZazuVive&) = delete;
    ofxZazuVive& operator=(const ofxZazuVive&) = delete;

    bool connectCamera();
    bool startPeopleTracking(int callbackFrequencySeconds);
    bool stopPeopleTracking();
    int getPeopleCount();
    bool takeErrorFlag();
    std::string getErrorText();
    // Tracking was started, and neither stopped nor ended by an error taken since.
    bool isTracking() const { return tracking; }
    // Tracking is on and has delivered a count since it started.
    bool hasCurrentCount();

private:
    bool connected = false;
    bool tracking = false;
    bool noCameraReported = false;
    bool needsInfo = true;
    // Built before and destroyed after the facade, whose destruction stops the threads that
    // call it.
    PeopleCountCB callback;
    ZazuVivePeopleCountAPI peopleCountApi{false};
    std::vector<std::string> deviceIds;
};
