/*
 * Keeps what the camera library's callbacks deliver behind one mutex so the application can read
 * it: onChange stores the count and busy state, marks a count received and drops any pending
 * error, while onError sets the error flag and text. Each reader copies a field under the same
 * lock, and takeErrorFlag clears the flag as it reads it.
 */
#include "PeopleCountCB.h"

#include "ofMain.h"

void PeopleCountCB::onChange(int numberOfPeople, bool busy) {
    {
        std::lock_guard<std::mutex> guard(lock);
        lastCount = numberOfPeople;
        received = true;
        // A count arriving after an error clears its flag, so an error already followed by a count
        // is never taken.
        errorFlag = false;
        cameraBusy = busy;
    }
    // The log line is written after the guard's scope ends, so readers never wait on log output.
    ofLog(OF_LOG_VERBOSE) << ofGetTimestampString()
                          << " ofxZazuVive: Number of people detected: " << numberOfPeople
                          << " Camera busy: " << (busy ? 1 : 0);
}

void PeopleCountCB::onError(std::string message) {
    {
        std::lock_guard<std::mutex> guard(lock);
        errorFlag = true;
        errorText = message;
    }
    ofLog(OF_LOG_ERROR) << ofGetTimestampString() << " ofxZazuVive: Camera error: " << message;
}

int PeopleCountCB::getLastCount() {
    std::lock_guard<std::mutex> guard(lock);
    return lastCount;
}

bool PeopleCountCB::isCameraBusy() {
    std::lock_guard<std::mutex> guard(lock);
    return cameraBusy;
}

bool PeopleCountCB::takeErrorFlag() {
    std::lock_guard<std::mutex> guard(lock);
    const bool flag = errorFlag;
    // Clearing while still holding the lock means an error is taken only once, even with an
    // onError racing it.
    errorFlag = false;
    return flag;
}

bool PeopleCountCB::errorPending() {
    std::lock_guard<std::mutex> guard(lock);
    return errorFlag;
}

std::string PeopleCountCB::getErrorText() {
    std::lock_guard<std::mutex> guard(lock);
    return errorText;
}

bool PeopleCountCB::countReceived() {
    std::lock_guard<std::mutex> guard(lock);
    return received;
}

void PeopleCountCB::clearCountReceived() {
    std::lock_guard<std::mutex> guard(lock);
    received = false;
}
