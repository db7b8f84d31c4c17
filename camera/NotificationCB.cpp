#include "NotificationCB.h"

#include "MediaSourceCache.h"
#include "WorkerThreads.h"

#include <system_error>

void NotificationCB::onArrival(std::string /*interfacePath*/, std::string /*deviceName*/) {}

void NotificationCB::onRemoval(std::string interfacePath, std::string /*deviceName*/) {
    try {
        WorkerThreads::start([interfacePath] { shutDownMediaSource(interfacePath); }).detach();
    } catch (const std::system_error&) {
        // No thread: the media source goes at the next close with shut-down or with the manager.
    }
}

void NotificationCB::onClose() {}
