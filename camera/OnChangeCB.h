#pragma once

#include <string>

#include "PeopleCountCallBackInterface.h"

// Passes on only counts that differ from the last one received. Meant for one calling thread.
class OnChangeCB : public PeopleCountCallBackInterface {
public:
    explicit OnChangeCB(PeopleCountCallBackInterface* userCallback = nullptr);

    void onChange(int numberOfPeople, bool cameraBusy) override;
    void onError(std::string message) override;

    PeopleCountCallBackInterface* userCallback;  // not owned; may be null
    // -1 is no count at all, so that the first pair received always passes.
    int lastCount;
    bool lastBusy;
};
