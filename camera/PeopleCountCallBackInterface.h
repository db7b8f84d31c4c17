#pragma once

#include <string>

// The application's callback for counts and errors of one camera. Called on the library's
// reporting thread, never on the application's own thread.
class PeopleCountCallBackInterface {
public:
    virtual ~PeopleCountCallBackInterface() = default;
    // The latest smoothed people count and whether the camera's video stream is in use.
    virtual void onChange(int numberOfPeople, bool cameraBusy) = 0;
    // Counting has failed; nothing more follows until counting is stopped and started again.
    virtual void onError(std::string message) = 0;
};
