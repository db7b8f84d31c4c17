#pragma once
// Counts the device stack's short-lived worker threads (property calls, media-source
// shut-downs, removal clean-ups), joined or detached, so that a caller can wait until every
// one of them has ended.

#include <thread>
#include <utility>

namespace WorkerThreads {

void starting();
void ended();
int running();
// Worker threads started since the program began.
int startedInAll();
// Blocks until no worker thread runs any more.
void waitUntilAllEnded();

// Starts `body` on a new counted thread; throws std::system_error like std::thread.
template <typename Body>
std::thread start(Body&& body) {
    starting();
    try {
        return std::thread([body = std::forward<Body>(body)]() mutable {
            body();
            ended();
        });
    } catch (...) {
        ended();
        throw;
    }
}

}  // namespace WorkerThreads
