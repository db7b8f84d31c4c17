/*
 * Wraps a PeopleCount back end and keeps, for each started camera, a PeopleCountHandler that the
 * back end feeds and a thread running the handler's run. start creates the handler, starts the
 * back end and then the thread, and records both only after all of them succeed. stop undoes them
 * in reverse order and erases the entry.
 */
#include "ZazuVivePeopleCountAPI.h"

#include <stdexcept>

#include "PeopleCount.h"
#include "PeopleCountHandler.h"

ZazuVivePeopleCountAPI::ZazuVivePeopleCountAPI(bool dnnMode)
    : changeCB(nullptr), impl(new PeopleCount(dnnMode)) {}

// The ids are copied first because stop erases entries from startedDevices. impl is deleted only
// after the started cameras are stopped.
ZazuVivePeopleCountAPI::~ZazuVivePeopleCountAPI() {
    std::vector<std::string> ids;
    for (const auto& entry : startedDevices)
        ids.push_back(entry.first);
    for (const auto& id : ids) {
        std::string error;
        stop(id, &error);
    }
    delete impl;
    startedDevices.clear();
}

std::vector<std::string> ZazuVivePeopleCountAPI::getDevices() {
    return impl->getDevices();
}

bool ZazuVivePeopleCountAPI::getCameraInfo(std::string deviceId, CameraInfo* info,
                                           std::string* error) {
    return impl->getCameraInfo(deviceId, info, error);
}

bool ZazuVivePeopleCountAPI::start(std::string deviceId, int sensitivityLevel,
                                   std::vector<ExclusionZone> zones, int callbackFrequencySeconds,
                                   PeopleCountCallBackInterface* callback, bool enableFaceBox,
                                   std::string* error, int maxDistance) {
    // A camera still counting keeps its first settings: the call returns true without checking the
    // new arguments.
    auto held = startedDevices.find(deviceId);
    if (held != startedDevices.end()) {
        if (!held->second.handler->ended)
            return true;
        // Its counting has ended on an error: a camera no longer counting is not held as
        // started, and this start begins it anew.
        std::string ignored;
        stop(deviceId, &ignored);
    }
    if (callback == nullptr) {
        throw std::invalid_argument("PeopleCountCallBackInterface cannot be NULL");
    }
    if (callbackFrequencySeconds == 0) {
        throw std::invalid_argument("Callback frequency seconds cannot be 0");
    }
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
    // If the thread cannot be made, the back end is stopped again and the handler freed before the
    // std::system_error is rethrown, so nothing is recorded.
    try {
        thread = std::thread(&PeopleCountHandler::run, handler);
    } catch (...) {
        std::string ignored;
        impl->stop(deviceId, &ignored);
        delete handler;
        throw;
    }
    StartedDevice& entry = startedDevices[deviceId];
    entry.handler = handler;
    entry.thread = std::move(thread);
    return true;
}

// Stopping a camera that is not started returns true. Otherwise the result is the back end's stop,
// and the entry is removed even when that stop fails.
bool ZazuVivePeopleCountAPI::stop(std::string deviceId, std::string* error) {
    auto found = startedDevices.find(deviceId);
    if (found == startedDevices.end())
        return true;
    std::thread thread = std::move(found->second.thread);
    // The monitor feeding the handler ends first; then the reporting thread; then the handler.
    const bool result = impl->stop(deviceId, error);
    found->second.handler->stop = true;
    if (thread.joinable())
        thread.join();
    delete found->second.handler;
    startedDevices.erase(found);
    return result;
}
