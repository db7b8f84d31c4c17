#pragma once
// The reporting handler of one started camera: the counting components store the latest count
// and any error in it; its reporting thread passes them to the application once per period.

#include <atomic>
#include <mutex>
#include <string>

#include "PeopleCountCallBack.h"
#include "PeopleCountCallBackInterface.h"

class PeopleCountHandler : public PeopleCountCallBack {
public:
    PeopleCountHandler() = default;
    ~PeopleCountHandler() override = default;
    PeopleCountHandler(const PeopleCountHandler&) = delete;
    PeopleCountHandler& operator=(const PeopleCountHandler&) = delete;

    void onChange(int numberOfPeople, bool cameraBusy) override;
    void onError(std::string message) override;

    // Body of the reporting thread.
    void run();

    PeopleCountCallBackInterface* userCallback = nullptr;
    int numberOfPeople = 0;
    bool cameraBusy = false;
    std::string error;
    std::atomic<bool> stop{true};
    // The reporting thread has ended on its own (an error, a failed clock): the camera reports
    // nothing more. Set before the error reaches the application.
    std::atomic<bool> ended{false};
    int callbackFrequencySeconds = 0;
    std::mutex mutex;
};
