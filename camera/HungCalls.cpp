/*
 * Guards the set of camera names with one mutex, so marking, clearing and testing may come from
 * different threads.
 */
#include "HungCalls.h"

bool HungCalls::has(const std::string& camera) {
    std::lock_guard<std::mutex> guard(lock);
    return cameras.count(camera) != 0;
}

void HungCalls::mark(const std::string& camera) {
    std::lock_guard<std::mutex> guard(lock);
    cameras.insert(camera);
}

void HungCalls::clear(const std::string& camera) {
    std::lock_guard<std::mutex> guard(lock);
    cameras.erase(camera);
}
