/*
 * Keeps one function-local probe that setCameraProbe replaces and connectCamera calls, answering
 * false while no probe is set.
 */
#include "presence_links.h"

namespace {

std::function<bool()>& cameraProbe() {
    static std::function<bool()> probe;
    return probe;
}

}  // namespace

bool ofxZazuVive::connectCamera() {
    return cameraProbe() ? cameraProbe()() : false;
}

void ofxZazuVive::setCameraProbe(std::function<bool()> probe) {
    cameraProbe() = std::move(probe);
}
