#pragma once

#include <string>

// The library-internal receiver of counts, errors and trace texts. Called on the thread that
// produces the face data.
class PeopleCountCallBack {
public:
    virtual ~PeopleCountCallBack() = default;
    // A new smoothed count, about once a second while counting.
    virtual void onChange(int numberOfPeople, bool cameraBusy) = 0;
    virtual void onError(std::string message) = 0;
    // Informational and trace texts; dropped unless a receiver wants them.
    virtual void onInfo(std::string text) { (void)text; }
};
