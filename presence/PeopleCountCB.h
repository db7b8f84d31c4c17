#pragma once
// The applications' receiver of the camera library's reports: keeps the last count and the last
// error for the application's own thread.

#include <mutex>
#include <string>

#include "PeopleCountCallBackInterface.h"

class PeopleCountCB : public PeopleCountCallBackInterface {
public:
    PeopleCountCB() = default;
    ~PeopleCountCB() override = default;
    PeopleCountCB(const PeopleCountCB&) = delete;
    PeopleCountCB& operator=(const PeopleCountCB&) = delete;

    void onChange(int numberOfPeople, bool cameraBusy) override;
    void onError(std::string message) override;

    int getLastCount();
    bool isCameraBusy();
    // Returns whether an error arrived since the last call, and clears it.
    bool takeErrorFlag();
    // Whether an error arrived that has not been taken yet; it stays for takeErrorFlag.
    bool errorPending();
    std::string getErrorText();
    // Whether a count arrived since the last clearCountReceived: a count from before counting
    // was last (re)started is not current.
    bool countReceived();
    void clearCountReceived();

private:
    int lastCount = 0;
    bool received = false;
    bool cameraBusy = false;
    bool errorFlag = false;
    std::string errorText;
    std::mutex lock;
};
