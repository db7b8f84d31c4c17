// The camera wrapper on the simulated camera: connecting, its log lines, tracking, errors.

#include <gtest/gtest.h>

#include "SimCameraFixture.h"
#include "CapturedLog.h"
#include "WorkerThreads.h"
#include "ofxZazuVive.h"

using namespace simtest;

namespace {

const char* kNoCamera = "[ error ] ofxZazuVive: No ZazuVive camera found.";
const char* kConnected =
    "[ error ] ofxZazuVive: Camera connected S/N: SIM00000001 FW version: V1.3.22.7";
const char* kConnecting = "[notice ] ofxZazuVive: Connecting camera";

class ofxZazuViveTest : public SimCameraTest {
protected:
    CapturedLog log;
};

TEST_F(ofxZazuViveTest, LogsAMissingCameraOncePerAbsenceAndTheConnectedLineOncePerCamera) {
    ofxZazuVive wrapper;
    EXPECT_FALSE(wrapper.connectCamera());
    EXPECT_FALSE(wrapper.connectCamera());
    EXPECT_EQ(log.countOf(kNoCamera), 1);
    EXPECT_EQ(log.countOf(kConnecting), 2);

    plug();
    devicestest::machine().setScene("cam0", parseScene(kThreePeople));
    EXPECT_TRUE(wrapper.connectCamera());
    EXPECT_TRUE(wrapper.connectCamera());  // connected: not looked at again
    EXPECT_EQ(log.countOf(kConnected), 1);
    EXPECT_EQ(log.countOf(kConnecting), 3);

    // Unplugged while tracking: the error flag makes the wrapper list again and find nothing.
    ASSERT_TRUE(wrapper.startPeopleTracking(1));
    ASSERT_TRUE(waitForCycles("cam0", 1));
    devicestest::machine().unplug("cam0");
    ASSERT_TRUE(waitUntil([&] { return wrapper.getErrorText() != ""; }));
    EXPECT_FALSE(wrapper.connectCamera());
    EXPECT_EQ(log.countOf(kNoCamera), 2);
    EXPECT_TRUE(wrapper.stopPeopleTracking());  // nothing listed: nothing to stop

    devicestest::machine().plug("cam0");
    EXPECT_TRUE(wrapper.connectCamera());
    EXPECT_EQ(log.countOf(kConnected), 2);
}

TEST_F(ofxZazuViveTest, TracksTheCountOfTheScene) {
    plug();
    devicestest::machine().setScene("cam0", parseScene(kThreePeople));
    ofxZazuVive wrapper;
    ASSERT_TRUE(wrapper.connectCamera());
    ASSERT_TRUE(wrapper.startPeopleTracking(2));
    ASSERT_TRUE(waitUntil([&] { return wrapper.getPeopleCount() == 2; }));
    EXPECT_FALSE(wrapper.takeErrorFlag());
    EXPECT_TRUE(wrapper.stopPeopleTracking());
    EXPECT_EQ(wrapper.getPeopleCount(), 2);  // the last count stays
    EXPECT_EQ(log.countOf("[notice ] ofxZazuVive: Starting people tracking."), 1);
    EXPECT_EQ(log.countOf("[notice ] ofxZazuVive: Stopping people tracking."), 1);
    EXPECT_GE(log.countOf("[verbose] ofxZazuVive: Number of people detected: 2 Camera busy: 0"), 1);
}

TEST_F(ofxZazuViveTest, WithoutAListedCameraNothingStartsOrStops) {
    ofxZazuVive wrapper;
    EXPECT_TRUE(wrapper.stopPeopleTracking());
    EXPECT_FALSE(wrapper.startPeopleTracking(10));
    EXPECT_EQ(log.countOf("[notice ] ofxZazuVive: Stopping people tracking."), 1);
}

TEST_F(ofxZazuViveTest, ARefusedStartIsLoggedWithItsReason) {
    plug();
    ofxZazuVive wrapper;
    ASSERT_TRUE(wrapper.connectCamera());
    devicestest::machine().injectFault(
        "cam0", fault(devices::Fault::Kind::fail, devices::Target::sensitivity));
    EXPECT_FALSE(wrapper.startPeopleTracking(10));
    EXPECT_EQ(log.countOf("[ error ] ofxZazuVive: Failed to start people count monitor. Reason: "
                          "failed to set face sensitivity"),
              1);
}

// A count is current only while tracking runs and once it delivered one since its start.
TEST_F(ofxZazuViveTest, ACountIsCurrentOnlyOnceTrackingDeliveredOne) {
    plug();
    devicestest::machine().setScene("cam0", parseScene(kThreePeople));
    ofxZazuVive wrapper;
    ASSERT_TRUE(wrapper.connectCamera());
    EXPECT_FALSE(wrapper.isTracking());
    ASSERT_TRUE(wrapper.startPeopleTracking(1));
    EXPECT_TRUE(wrapper.isTracking());
    EXPECT_FALSE(wrapper.hasCurrentCount());
    ASSERT_TRUE(waitUntil([&] { return wrapper.getPeopleCount() == 2; }));
    EXPECT_TRUE(wrapper.hasCurrentCount());
    EXPECT_TRUE(wrapper.stopPeopleTracking());
    EXPECT_FALSE(wrapper.isTracking());
    EXPECT_FALSE(wrapper.hasCurrentCount());
    // Started again: the count from before stays, but is not current until a new one comes.
    ASSERT_TRUE(wrapper.startPeopleTracking(1));
    EXPECT_FALSE(wrapper.hasCurrentCount());
    EXPECT_EQ(wrapper.getPeopleCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return wrapper.hasCurrentCount(); }));
    EXPECT_TRUE(wrapper.stopPeopleTracking());
}

// After a refused start the camera is listed again, so a camera that went away is noticed.
TEST_F(ofxZazuViveTest, ARefusedStartMakesTheNextConnectListAgain) {
    plug();
    ofxZazuVive wrapper;
    ASSERT_TRUE(wrapper.connectCamera());
    devicestest::machine().unplug("cam0");
    EXPECT_TRUE(wrapper.connectCamera());  // connected: not looked at
    EXPECT_FALSE(wrapper.startPeopleTracking(10));
    EXPECT_FALSE(wrapper.isTracking());
    EXPECT_FALSE(wrapper.connectCamera());
    EXPECT_EQ(log.countOf(kNoCamera), 1);
    devicestest::machine().plug("cam0");
    EXPECT_TRUE(wrapper.connectCamera());
    EXPECT_TRUE(wrapper.startPeopleTracking(10));
    EXPECT_TRUE(wrapper.stopPeopleTracking());
}

// The service's tick takes the error flag, then connects the camera. An error that lands between
// the two makes connectCamera list the cameras again, and still reaches the next take.
TEST_F(ofxZazuViveTest, AnErrorLandingBetweenTheTakeAndTheConnectIsTakenByTheNextTake) {
    plug();
    devicestest::machine().setScene("cam0", parseScene(kThreePeople));
    ofxZazuVive wrapper;
    ASSERT_TRUE(wrapper.connectCamera());
    ASSERT_TRUE(wrapper.startPeopleTracking(1));
    ASSERT_TRUE(waitUntil([&] { return wrapper.hasCurrentCount(); }));

    EXPECT_FALSE(wrapper.takeErrorFlag());
    devicestest::machine().injectFault(
        "cam0", fault(devices::Fault::Kind::fail, devices::Target::stream, 1));
    ASSERT_TRUE(waitUntil([&] { return wrapper.getErrorText() != ""; }));
    EXPECT_TRUE(wrapper.connectCamera());
    EXPECT_EQ(log.countOf(kConnecting), 2);

    // The next tick: the error is there to take, once, and tracking is off until restarted.
    EXPECT_TRUE(wrapper.takeErrorFlag());
    EXPECT_FALSE(wrapper.takeErrorFlag());
    EXPECT_FALSE(wrapper.isTracking());
    EXPECT_FALSE(wrapper.hasCurrentCount());
    EXPECT_TRUE(wrapper.connectCamera());
    EXPECT_EQ(log.countOf(kConnecting), 2);
    EXPECT_TRUE(wrapper.stopPeopleTracking());
    ASSERT_TRUE(wrapper.startPeopleTracking(1));
    EXPECT_TRUE(waitUntil([&] { return wrapper.hasCurrentCount(); }));
    EXPECT_TRUE(wrapper.stopPeopleTracking());
}

// The same order with the camera unplugged: the ticks that find no camera end at the connect,
// and the error taken by one of them is not forgotten. Tracking is off, and once the camera is
// back a start alone counts again: the camera that stopped counting is no longer held.
TEST_F(ofxZazuViveTest, AnErrorTakenWhileTheCameraIsAwayLeavesTrackingToBeStartedAgain) {
    plug();
    devicestest::machine().setScene("cam0", parseScene(kThreePeople));
    ofxZazuVive wrapper;
    ASSERT_TRUE(wrapper.connectCamera());
    ASSERT_TRUE(wrapper.startPeopleTracking(1));
    ASSERT_TRUE(waitUntil([&] { return wrapper.hasCurrentCount(); }));

    EXPECT_FALSE(wrapper.takeErrorFlag());
    devicestest::machine().unplug("cam0");
    ASSERT_TRUE(waitUntil([&] { return wrapper.getErrorText() != ""; }));
    // The removal's broadcasts were handled before the unplug returned, each starting a worker
    // that shuts the camera's source down: one still at work once the camera is back would shut
    // the new source down.
    WorkerThreads::waitUntilAllEnded();
    EXPECT_FALSE(wrapper.connectCamera());

    EXPECT_TRUE(wrapper.takeErrorFlag());
    EXPECT_FALSE(wrapper.isTracking());
    EXPECT_FALSE(wrapper.hasCurrentCount());
    EXPECT_FALSE(wrapper.connectCamera());

    devicestest::machine().plug("cam0");
    EXPECT_FALSE(wrapper.takeErrorFlag());
    ASSERT_TRUE(wrapper.connectCamera());
    ASSERT_TRUE(wrapper.startPeopleTracking(1));
    EXPECT_TRUE(waitUntil([&] { return wrapper.hasCurrentCount(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(wrapper.stopPeopleTracking());
}

TEST_F(ofxZazuViveTest, DestroyingTheWrapperWhileTrackingStopsEverything) {
    plug();
    devicestest::machine().setScene("cam0", parseScene(kThreePeople));
    const size_t threadsBefore = threadCount();
    {
        ofxZazuVive wrapper;
        ASSERT_TRUE(wrapper.connectCamera());
        ASSERT_TRUE(wrapper.startPeopleTracking(1));
        ASSERT_TRUE(waitUntil([&] { return wrapper.getPeopleCount() == 2; }));
    }
    const auto linesAtExit = log.lines();
    EXPECT_EQ(log.countOf("[notice ] ofxZazuVive: Exiting."), 1);
    camera()->clearRequests();
    Sleep(4000);
    EXPECT_EQ(log.lines(), linesAtExit);
    EXPECT_TRUE(camera()->requests().empty());
    EXPECT_TRUE(
        waitUntil([&] { return threadCount() <= threadsBefore; }, std::chrono::seconds(10)));
}

}  // namespace
