// The facade's start: a reporting handler and thread per started camera.

#include <stdexcept>

#include "PeopleCountHandler.h"
#include "ZazuVivePeopleCountAPI.h"

bool ZazuVivePeopleCountAPI::start(std::string deviceId, int sensitivityLevel,
                                   std::vector<ExclusionZone> zones, int callbackFrequencySeconds,
                                   PeopleCountCallBackInterface* callback, bool enableFaceBox,
                                   std::string* error, int maxDistance) {
    // Any recorded camera returns true at once, even one whose counting has ended, and the new
    // arguments are ignored.
    if (startedDevices.count(deviceId) != 0)
        return true;
    if (callback == nullptr) {
        throw std::invalid_argument("PeopleCountCallBackInterface cannot be NULL");
    }
    if (callbackFrequencySeconds == 0) {
        throw std::invalid_argument("Callback frequency seconds cannot be 0");
    }
    // The handler gets its callback and period before the back end starts feeding it. If that
    // start fails, the handler is freed and nothing is recorded.
    auto* handler = new PeopleCountHandler();
    handler->userCallback = callback;
    handler->callbackFrequencySeconds = callbackFrequencySeconds;
    if (!impl->start(deviceId, handler, sensitivityLevel, zones, enableFaceBox, maxDistance,
                     error)) {
        delete handler;
        return false;
    }
    handler->stop = false;
    std::thread thread;
    // A thread that cannot be created undoes the back-end start before rethrowing.
    try {
        thread = std::thread(&PeopleCountHandler::run, handler);
    } catch (...) {
        std::string ignored;
        impl->stop(deviceId, &ignored);
        delete handler;
        throw;
    }
    // The entry is made only after both starts succeed, so a recorded camera always has a handler
    // and a thread.
    StartedDevice& entry = startedDevices[deviceId];
    entry.handler = handler;
    entry.thread = std::move(thread);
    return true;
}
