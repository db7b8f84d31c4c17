/*
 * Keeps one current window and one running app in file-wide globals and drives them through the
 * frame loop of ofRunApp. ofSetupOpenGL stores the window under a mutex, and every window query
 * takes a counted copy under that mutex, so the window outlives the call even if the loop drops it
 * meanwhile. ofRunApp owns the app and runs poll, update, begin, draw and end each frame, then
 * lets FramePacer sleep until the next frame is due. ofExit sets an atomic flag and wakes that
 * sleep, so the loop stops after the frame in progress. The frame counter and measured rate are
 * atomics that other threads may read.
 */
#include "ofAppRunner.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "kit_clock.h"
#include "kit_runner.h"
#include "kit_time_log.h"
#include "ofLog.h"

namespace {

// Guards only currentWindow; every other piece of shared state below is atomic.
std::mutex windowMutex;
std::shared_ptr<ofAppBaseWindow> currentWindow;

std::atomic<ofBaseApp*> currentApp{nullptr};
std::atomic<bool> exitRequested{false};
std::atomic<int> exitStatus{0};
std::atomic<int> targetFrameRate{60};
std::atomic<float> measuredFrameRate{0};
std::atomic<uint64_t> frameNumber{0};
std::atomic<bool> escapeQuits{true};

// The returned shared pointer keeps the window alive for the caller even if ofRunApp resets
// currentWindow at the same time.
std::shared_ptr<ofAppBaseWindow> windowCopy() {
    std::lock_guard<std::mutex> lock(windowMutex);
    return currentWindow;
}

// Sleeps until the next frame is due on the kit clock; a late frame starts the schedule anew
// instead of running the missed frames in a burst.
class FramePacer {
public:
    void waitForNextFrame(bool windowPaces) {
        int64_t now = kitclock::nowNanos();
        measure(now);
        int rate = targetFrameRate;
        // With no target rate, or a window that reports it paces frames itself, the schedule is
        // only anchored at now so a later paced frame counts from here.
        if (rate <= 0 || windowPaces) {
            nextFrame = now;
            return;
        }
        // Example: rate 60 gives a period of 16666666 ns; the first call schedules now + period,
        // later calls add the period to the previous deadline, so a short oversleep is absorbed by
        // the next wait instead of adding up.
        int64_t period = 1000000000LL / rate;
        nextFrame = nextFrame == 0 ? now + period : nextFrame + period;
        // A deadline already past restarts the schedule at now rather than running the missed
        // frames back to back.
        if (nextFrame <= now) {
            nextFrame = now;
            return;
        }
        // The predicate lets a pending exit request end the wait; ofExit calls kitclock::wake for
        // this.
        kitclock::sleepUntil(nextFrame, [] { return exitRequested.load(); });
    }

private:
    // The rate over the last frames, so one late wake-up does not swing it.
    void measure(int64_t now) {
        // frameEnds is a ring holding the last kMeasuredFrames call times; count keeps growing and
        // picks the slot.
        frameEnds[count % kMeasuredFrames] = now;
        ++count;
        if (count < 2) {
            return;
        }
        // Example: after 25 calls frames is 10 and the oldest kept time sits in slot (25 - 10) %
        // 10 = 5; nine intervals span now - oldest, so 150 ms gives 9e9 / 150e6 = 60 frames per
        // second.
        size_t frames = std::min(count, kMeasuredFrames);
        int64_t oldest = frameEnds[(count - frames) % kMeasuredFrames];
        // Two equal timestamps would divide by zero, so the last rate is kept then.
        if (now > oldest) {
            measuredFrameRate = static_cast<float>((frames - 1) * 1e9 / (now - oldest));
        }
    }

    static constexpr size_t kMeasuredFrames = 10;
    int64_t nextFrame = 0;
    int64_t frameEnds[kMeasuredFrames] = {};
    size_t count = 0;
};

}  // namespace

namespace kitrunner {

bool escapeQuitsApp() {
    return escapeQuits;
}

bool exitRequested() {
    return ::exitRequested;
}

}  // namespace kitrunner

// Clearing the flag here rather than in ofRunApp lets an ofExit between this call and ofRunApp end
// the loop before its first frame; a null window is stored as is and ofRunApp then reports it.
void ofSetupOpenGL(std::shared_ptr<ofAppBaseWindow> window, int w, int h, ofWindowMode screenMode) {
    {
        std::lock_guard<std::mutex> lock(windowMutex);
        currentWindow = window;
    }
    exitRequested = false;
    exitStatus = 0;
    if (window) {
        window->setup(w, h, screenMode);
    }
}

int ofRunApp(ofBaseApp* app) {
    // Owned from the first line, so the app is deleted on every return path, the error return
    // included.
    std::unique_ptr<ofBaseApp> owned(app);
    std::shared_ptr<ofAppBaseWindow> window = windowCopy();
    if (!window || !owned) {
        ofLogError("ofRunApp") << (window ? "no application"
                                          : "no window: call ofSetupOpenGL first");
        return 1;
    }
    // Counters start anew for each run; the target rate carries over.
    frameNumber = 0;
    measuredFrameRate = 0;
    currentApp = app;
    // Even when the app throws, no one may reach it through ofGetAppPtr once it is gone.
    struct ForgetApp {
        ~ForgetApp() { currentApp = nullptr; }
    } forgetApp;
    window->attach(app);
    app->setup();

    FramePacer pacer;
    // The exit flag is checked only here, so ofExit during a frame lets that frame finish; events
    // are polled before update so update sees this frame's input.
    while (!exitRequested && !window->shouldClose()) {
        kittimelog::frame(frameNumber);
        window->pollEvents();
        app->update();
        window->beginFrame();
        app->draw();
        window->endFrame();
        ++frameNumber;
        pacer.waitForNextFrame(window->pacesFrames());
    }

    // Teardown order: exit, clear the app pointer, delete the app, and only then close the window,
    // so the app's destructor still runs with the window open.
    app->exit();
    currentApp = nullptr;
    owned.reset();
    window->close();
    {
        std::lock_guard<std::mutex> lock(windowMutex);
        // Only cleared if still this window, so a window set by ofSetupOpenGL from another thread
        // during the run is kept.
        if (currentWindow == window) {
            currentWindow.reset();
        }
    }
    // Cleared so the next ofRunApp is not ended at once; the status is still returned.
    exitRequested = false;
    return exitStatus;
}

// The status is stored before the flag, so a loop that sees the flag returns this status.
void ofExit(int status) {
    exitStatus = status;
    exitRequested = true;
    kitclock::wake();
}

void ofSetFrameRate(int targetRate) {
    targetFrameRate = targetRate;
}

float ofGetFrameRate() {
    return measuredFrameRate;
}

float ofGetTargetFrameRate() {
    return static_cast<float>(targetFrameRate.load());
}

uint64_t ofGetFrameNum() {
    return frameNumber;
}

void ofSetEscapeQuitsApp(bool quitOnEsc) {
    escapeQuits = quitOnEsc;
}

int ofGetWidth() {
    auto window = windowCopy();
    return window ? window->getWidth() : 0;
}

int ofGetHeight() {
    auto window = windowCopy();
    return window ? window->getHeight() : 0;
}

void ofSetWindowTitle(const std::string& title) {
    if (auto window = windowCopy()) {
        window->setWindowTitle(title);
    }
}

void ofSetVerticalSync(bool sync) {
    if (auto window = windowCopy()) {
        window->setVerticalSync(sync);
    }
}

// The counted copy is released on return, so the raw pointer stays valid only while the window is
// held elsewhere, as ofRunApp does during a run.
ofAppBaseWindow* ofGetWindowPtr() {
    return windowCopy().get();
}

// Null outside ofRunApp, and from the moment its teardown begins.
ofBaseApp* ofGetAppPtr() {
    return currentApp;
}

std::string ofGetClipboardString() {
    auto window = windowCopy();
    return window ? window->getClipboardString() : std::string();
}

void ofSetClipboardString(const std::string& text) {
    if (auto window = windowCopy()) {
        window->setClipboardString(text);
    }
}
