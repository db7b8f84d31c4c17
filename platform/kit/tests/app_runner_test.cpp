/*
 * Tests the app runner loop: the order of setup, frames, exit, app deletion and window close, how
 * ofExit ends the loop from setup, a frame, another thread or before the loop, frame pacing on the
 * kit clock, and escape-key quitting. RecordingWindow and RecordingApp write each call into one
 * Journal, whose order the tests compare. Pacing tests change the kit clock's time scale through
 * ofkittest or move a still clock by hand. TearDown restores the scale and frame rate so a later
 * test does not start on a slowed or still clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit_test_support.h"
#include "ofAppNoWindow.h"
#include "ofAppRunner.h"
#include "ofEvents.h"
#include "ofKitTestControls.h"
#include "ofUtils.h"

namespace {

// What happened, in order, across the app and the window.
struct Journal {
    // The loop may run on another thread while the test reads, so every access goes through this
    // mutex.
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        // Returns a copy, so the caller compares entries without holding the lock.
        return entries;
    }
};

class RecordingWindow : public ofAppNoWindow {
public:
    explicit RecordingWindow(Journal& journal) : journal(journal) {}
    void pollEvents() override {
        journal.add("poll");
        // A hook for feeding input during polling; the escape test sends a key here.
        if (onPoll) {
            onPoll();
        }
    }
    void beginFrame() override { journal.add("begin"); }
    void endFrame() override { journal.add("end"); }
    void close() override { journal.add("close"); }
    // When true, the window tells the runner that it paces frames itself.
    bool pacesFrames() const override { return paces; }

    std::function<void()> onPoll;
    bool paces = false;

private:
    Journal& journal;
};

class RecordingApp : public ofBaseApp {
public:
    RecordingApp(Journal& journal, std::atomic<bool>& deleted)
        : journal(journal), deleted(deleted) {}
    // The flag survives the app, which ofRunApp deletes, so a test can check deletion afterwards.
    ~RecordingApp() override {
        journal.add("deleted");
        deleted = true;
    }
    void setup() override {
        journal.add("setup");
        if (onSetup) {
            onSetup();
        }
    }
    void update() override {
        journal.add("update");
        // Counted before the hook runs, so the first frame reports 1.
        ++frames;
        if (onUpdate) {
            onUpdate(frames);
        }
    }
    void draw() override { journal.add("draw"); }
    void exit() override { journal.add("exit"); }
    void keyPressed(int key) override { journal.add("key " + std::to_string(key)); }

    std::function<void()> onSetup;
    std::function<void(int)> onUpdate;  // gets the frame number, from 1

private:
    Journal& journal;
    std::atomic<bool>& deleted;
    int frames = 0;
};

// On this clock a frame at 1 per second lasts 50 s of real time, and ten at 5 per second 90 s:
// a loop that ends long before has not waited for them, whatever the load.
constexpr double kSlowClock = 0.02;
// 20 s of real time, less than half of the shortest wait above, 50 s.
constexpr auto kFarLessThanAFrame = std::chrono::seconds(20);
// A second of real time is a nanosecond on this clock: it stands still but for the test's moves.
constexpr double kStillClock = 1e-9;

// True once the loop waits for the kit clock, at most 10 s on.
bool loopWaits() {
    // A count of 1 means the loop thread is now blocked on the kit clock.
    return kittest::waitFor([] { return ofkittest::threadsWaitingForTheClock() == 1; });
}

class AppRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<RecordingWindow>(journal);
        ofSetupOpenGL(window, 400, 300, OF_WINDOW);
        app = new RecordingApp(journal, deleted);
        // Each test starts at frame rate 0; the pacing tests set their own.
        ofSetFrameRate(0);
        ofSetEscapeQuitsApp(true);
    }
    void TearDown() override {
        // Back to scale 1 and 60 frames a second for whatever runs next.
        ofkittest::setTimeScale(1.0);
        ofSetFrameRate(60);
    }

    Journal journal;
    std::atomic<bool> deleted{false};
    std::shared_ptr<RecordingWindow> window;
    RecordingApp* app = nullptr;  // owned by ofRunApp
};

TEST_F(AppRunnerTest, RunsSetupFramesExitThenDeletesTheAppAndClosesTheWindow) {
    app->onUpdate = [](int frame) {
        if (frame == 2) {
            // Asked during frame 2: that frame still finishes drawing, and ofRunApp then returns
            // the 7.
            ofExit(7);
        }
    };
    EXPECT_EQ(ofGetWidth(), 400);
    EXPECT_EQ(ofGetHeight(), 300);
    EXPECT_EQ(ofRunApp(app), 7);
    // Each frame polls, updates, begins, draws and ends, in that order; after the loop, exit comes
    // before deletion and the window closes last.
    const std::vector<std::string> expected = {"setup", "poll", "update",  "begin", "draw",
                                               "end",   "poll", "update",  "begin", "draw",
                                               "end",   "exit", "deleted", "close"};
    EXPECT_EQ(journal.all(), expected);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(ofGetAppPtr(), nullptr);
    EXPECT_EQ(ofGetFrameNum(), 2u);
}

TEST_F(AppRunnerTest, OfExitFromAnotherThreadEndsTheLoopAfterTheCurrentFrame) {
    std::mutex mutex;
    std::condition_variable changed;
    bool inFrame = false;
    bool exitCalled = false;
    // Frame 3 holds the loop inside update until the other thread has called ofExit, so the
    // request arrives mid-frame.
    app->onUpdate = [&](int frame) {
        if (frame != 3) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        inFrame = true;
        changed.notify_all();
        // The 10 s caps keep either side from hanging if the other never arrives.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return exitCalled; });
    };
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return inFrame; });
        ofExit(0);
        // Set under the lock after ofExit returns, so update resumes only once the exit is
        // requested.
        exitCalled = true;
        changed.notify_all();
    });
    EXPECT_EQ(ofRunApp(app), 0);
    other.join();

    auto entries = journal.all();
    ASSERT_GE(entries.size(), 4u);
    // Exactly three updates and draws: the frame in progress completes and no fourth one starts.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "update"), 3);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "draw"), 3);
    const std::vector<std::string> tail = {"end", "exit", "deleted", "close"};
    EXPECT_EQ(std::vector<std::string>(entries.end() - 4, entries.end()), tail);
}

TEST_F(AppRunnerTest, OfExitBeforeTheLoopStartsRunsSetupAndExitOnly) {
    // Asked before ofRunApp: setup still runs, then exit, with no frame.
    ofExit(0);
    EXPECT_EQ(ofRunApp(app), 0);
    const std::vector<std::string> expected = {"setup", "exit", "deleted", "close"};
    EXPECT_EQ(journal.all(), expected);
}

TEST_F(AppRunnerTest, OfExitDuringSetupRunsNoFrame) {
    app->onSetup = [] { ofExit(0); };
    EXPECT_EQ(ofRunApp(app), 0);
    const std::vector<std::string> expected = {"setup", "exit", "deleted", "close"};
    EXPECT_EQ(journal.all(), expected);
}

// The test moves a still clock to each frame's time once the loop waits for it: frames follow
// the kit clock alone, every one at its time, whatever the load.
TEST_F(AppRunnerTest, PacesFramesAtTheRateOnTheKitClock) {
    // A still clock advances only when moveElapsedTime moves it.
    ofkittest::setTimeScale(kStillClock);
    app->onSetup = [] { ofSetFrameRate(5); };
    const size_t frames = 15;
    std::mutex mutex;
    float measuredRate = 0;
    std::vector<uint64_t> updateTimes;
    auto updates = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return updateTimes.size();
    };
    app->onUpdate = [&](int frame) {
        std::lock_guard<std::mutex> lock(mutex);
        updateTimes.push_back(ofGetElapsedTimeMillis());
        if (frame == static_cast<int>(frames)) {
            measuredRate = ofGetFrameRate();
            ofExit(0);
        }
    };
    std::thread loop([&] { ofRunApp(app); });
    // Fifteen frames have 14 gaps; each is one 200 ms step, the period at 5 frames a second.
    for (size_t frame = 1; frame < frames; ++frame) {
        // The wait that follows this frame; the one before it counts until the loop has left it.
        bool waits = kittest::waitFor(
            [&] { return updates() == frame && ofkittest::threadsWaitingForTheClock() == 1; });
        EXPECT_TRUE(waits) << "after frame " << frame << " of " << updates();
        // Ending the loop on a failed wait keeps the join below from hanging.
        if (!waits) {
            ofExit(0);
            break;
        }
        ofkittest::moveElapsedTime(200);
    }
    loop.join();

    ASSERT_EQ(updateTimes.size(), frames);
    // Each frame 200 ms after the one before, within the reading's millisecond.
    for (size_t i = 1; i < frames; ++i) {
        // 200 to 201 ms: the period, plus the millisecond the truncating reading may add.
        EXPECT_GE(updateTimes[i] - updateTimes[i - 1], 200u) << i;
        EXPECT_LE(updateTimes[i] - updateTimes[i - 1], 201u) << i;
    }
    // Frames 3 to 15 span 12 periods, 2400 ms; the bounds allow 2200 to 3600.
    uint64_t kitSpan = updateTimes.back() - updateTimes[2];
    EXPECT_GE(kitSpan, 12u * 200 - 200);
    EXPECT_LE(kitSpan, 12u * 200 * 3 / 2);
    EXPECT_NEAR(measuredRate, 5.0f, 0.001f);
}

// On a running clock, however late the loop wakes: a late frame starts the schedule anew from
// its end, so frame j comes at least j - i - 1 periods after frame i.
TEST_F(AppRunnerTest, NoFrameComesBeforeItsTime) {
    // At scale 5 the 200 ms period lasts 40 ms of real time.
    ofkittest::setTimeScale(5);
    app->onSetup = [] { ofSetFrameRate(5); };
    const int frames = 15;
    std::vector<uint64_t> updateTimes;
    app->onUpdate = [&](int frame) {
        updateTimes.push_back(ofGetElapsedTimeMillis());
        if (frame == frames) {
            ofExit(0);
        }
    };
    ofRunApp(app);
    ASSERT_EQ(updateTimes.size(), static_cast<size_t>(frames));
    for (size_t i = 0; i < updateTimes.size(); ++i) {
        for (size_t j = i + 1; j < updateTimes.size(); ++j) {
            // E.g. frames 0 and 3 must be at least 2 × 200 = 400 ms apart.
            EXPECT_GE(updateTimes[j] - updateTimes[i], (j - i - 1) * 200) << i << " to " << j;
        }
    }
}

TEST_F(AppRunnerTest, AWindowThatPacesItselfIsNotPacedAgain) {
    ofkittest::setTimeScale(kSlowClock);
    // Ten frames at 5 a second would take 90 s of real time on this clock if the runner waited
    // between them.
    window->paces = true;
    ofSetFrameRate(5);
    app->onUpdate = [](int frame) {
        if (frame == 10) {
            ofExit(0);
        }
    };
    auto realStart = std::chrono::steady_clock::now();
    ofRunApp(app);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, kFarLessThanAFrame);
}

TEST_F(AppRunnerTest, OfExitWakesALoopThatWaitsForItsNextFrame) {
    ofkittest::setTimeScale(kSlowClock);
    // At 1 frame a second on the slow clock, the wait after frame 1 would last 50 s of real time
    // unless ofExit wakes it.
    ofSetFrameRate(1);
    std::thread other([] {
        EXPECT_TRUE(loopWaits());
        ofExit(0);
    });
    auto realStart = std::chrono::steady_clock::now();
    ofRunApp(app);
    other.join();
    // Only the frame before the wait ran.
    EXPECT_EQ(ofGetFrameNum(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, kFarLessThanAFrame);
}

TEST_F(AppRunnerTest, EscapeEndsTheLoopOnlyWhenAsked) {
    // The second pass needs a new window and app, because the first run deleted the app and left
    // no window.
    for (bool escapeQuits : {true, false}) {
        SCOPED_TRACE(escapeQuits ? "escape quits" : "escape ignored");
        // No loop runs here, so the entries are cleared without the lock.
        journal.entries.clear();
        if (!escapeQuits) {
            window = std::make_shared<RecordingWindow>(journal);
            ofSetupOpenGL(window, 400, 300, OF_WINDOW);
            app = new RecordingApp(journal, deleted);
        }
        ofSetEscapeQuitsApp(escapeQuits);
        // Every poll sends escape, key 27.
        window->onPoll = [] { ofNotifyKeyPressed(OF_KEY_ESC, 0); };
        app->onUpdate = [](int frame) {
            if (frame == 3) {
                ofExit(0);
            }
        };
        ofRunApp(app);
        auto entries = journal.all();
        // With quitting on, the first frame's escape ends the loop, giving 1 update and 1 key;
        // with it off, ofExit at frame 3 ends it after 3 of each.
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "update"), escapeQuits ? 1 : 3);
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "key 27"), escapeQuits ? 1 : 3);
    }
}

TEST_F(AppRunnerTest, RunningWithoutAWindowDeletesTheAppAndFails) {
    app->onUpdate = [](int) { ofExit(0); };
    ofRunApp(app);
    // A run leaves no window, so the next ofRunApp, with no ofSetupOpenGL before it, returns 1 and
    // still deletes its app.
    ASSERT_EQ(ofGetWindowPtr(), nullptr);
    std::atomic<bool> secondDeleted{false};
    EXPECT_EQ(ofRunApp(new RecordingApp(journal, secondDeleted)), 1);
    EXPECT_TRUE(secondDeleted);
}

}  // namespace

namespace {

// As the service runs the kit: set up on one thread, loop on a worker, stop from the first.
TEST_F(AppRunnerTest, LoopOnAWorkerThreadStopsWhenAnotherThreadAsks) {
    // At scale 10 the 200 ms period is 20 ms of real time.
    ofkittest::setTimeScale(10);
    app->onSetup = [] { ofSetFrameRate(5); };
    std::atomic<int> frames{0};
    app->onUpdate = [&](int frame) { frames = frame; };
    int status = -1;
    std::thread worker([&] { status = ofRunApp(app); });
    // The stop comes from the test thread once at least two frames ran.
    ASSERT_TRUE(kittest::waitFor([&] { return frames >= 2; }));
    ofExit(0);
    worker.join();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(journal.all().back(), "close");
}

TEST_F(AppRunnerTest, SpeedingTheClockUpShortensAWaitInProgress) {
    ofkittest::setTimeScale(kSlowClock);
    app->onSetup = [] { ofSetFrameRate(1); };
    app->onUpdate = [](int frame) {
        if (frame == 3) {
            ofExit(0);
        }
    };
    std::thread other([] {
        EXPECT_TRUE(loopWaits());
        // Raised while the loop waits out frame 1's second, 50 s of real time at the slow scale,
        // so that wait must shrink.
        ofkittest::setTimeScale(1000);
    });
    auto realStart = std::chrono::steady_clock::now();
    ofRunApp(app);
    other.join();
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, kFarLessThanAFrame);
}

}  // namespace
