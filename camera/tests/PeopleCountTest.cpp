// The back end on the simulated camera: listing, information, start and stop, the RududAzezor
// refusal, and the counts of a scene as people leave.

#include <gtest/gtest.h>

#include <algorithm>

#include "FailingAllocation.h"
#include "PeopleCount.h"
#include "SimCameraFixture.h"
#include "ZazuVive2CamMgr.h"

using namespace simtest;

namespace {

// Starts the back end with the shared recorder, the given face-box flag and level, and -1. `error`
// begins as a marker, so a test can tell whether a call wrote it.
class PeopleCountTest : public SimCameraTest {
protected:
    bool start(PeopleCount& backEnd, const std::string& id, bool faceBox = false, int level = 0) {
        return backEnd.start(id, &recorder, level, {}, faceBox, -1, &error);
    }
    BackEndRecorder recorder;
    std::string error = "not touched";
};

// Levels 1 to 4 map to their own values, while level 0 and every level outside 0 to 4 give 0 and
// 0.3. Both outputs start at 99 to show that every level writes them.
TEST_F(PeopleCountTest, SensitivityTable) {
    const struct {
        int level;
        uint16_t value;
        float confidence;
    } cases[] = {{0, 0, 0.3f},    {1, 273, 0.4f}, {2, 819, 0.5f}, {3, 1348, 0.6f},
                 {4, 2372, 0.7f}, {5, 0, 0.3f},   {7, 0, 0.3f},   {-1, 0, 0.3f}};
    for (const auto& c : cases) {
        uint16_t value = 99;
        float confidence = 99;
        getSensitivity(c.level, &value, &confidence);
        EXPECT_EQ(value, c.value) << c.level;
        EXPECT_EQ(confidence, c.confidence) << c.level;
    }
}

// While the fault holds, the camera can be neither listed, read nor started, and getCameraInfo and
// start report different messages.
TEST_F(PeopleCountTest, ACameraWhoseSystemIsLoadingIsNotListedNorStarted) {
    plug();
    const std::string id = deviceIdOf(devices::CameraSpec());
    devices::Fault loading = fault(devices::Fault::Kind::loading, devices::Target::loaded);
    loading.until = 600;
    devicestest::machine().injectFault("cam0", loading);
    PeopleCount backEnd(false);
    EXPECT_TRUE(backEnd.getDevices().empty());
    CameraInfo info;
    EXPECT_FALSE(backEnd.getCameraInfo(id, &info, &error));
    EXPECT_EQ(error, "camera not ready");
    EXPECT_FALSE(start(backEnd, id));
    EXPECT_EQ(error, "camera not ready yet");
    EXPECT_FALSE(backEnd.isStarted(id));

    // Moving the clock 601000 ms takes it past the fault's until of 600. From then on the camera
    // is listed and reads its serial and firmware.
    win32test::moveClock(601000);
    EXPECT_EQ(backEnd.getDevices(), std::vector<std::string>{id});
    ASSERT_TRUE(backEnd.getCameraInfo(id, &info, &error));
    EXPECT_EQ(info.serialNumber, "SIM00000001");
    EXPECT_EQ(info.firmwareVersion, "V1.3.22.7");
}

TEST_F(PeopleCountTest, StartSendsSensitivityThenStartsTheMonitorAndTellsWhatItDoes) {
    devices::CameraSpec spec;
    // Product id 0x8003 shows up in the start message as P3 = 1, and level 2 sends 819, as the
    // sensitivity table has it.
    spec.productId = 0x8003;
    spec.serial = "P3SERIAL0042";
    plug(spec);
    const std::string id = deviceIdOf(spec);
    PeopleCount backEnd(false);
    camera()->clearRequests();
    ASSERT_TRUE(start(backEnd, id, false, 2));
    EXPECT_EQ(error, "");
    EXPECT_EQ(camera()->sensitivity(), 819);
    EXPECT_FALSE(camera()->faceBoxesInVideo());
    EXPECT_EQ(recorder.infosNow(),
              (std::vector<std::string>{
                  "PeopleCount: starting raw face data thread for camera P3SERIAL0042, P3 = 1",
                  "disable face box is ignored"}));
    ASSERT_TRUE(waitForCycles("cam0", 1));

    // A second start changes nothing and sends nothing.
    camera()->clearRequests();
    error = "x";
    // Face box on and level 4 would change both settings, yet the camera keeps 819 and the start
    // still succeeds with an empty error.
    EXPECT_TRUE(start(backEnd, id, true, 4));
    EXPECT_EQ(error, "");
    EXPECT_EQ(camera()->sensitivity(), 819);
    EXPECT_TRUE(backEnd.stop(id, &error));
    EXPECT_FALSE(backEnd.isStarted(id));
    // Stopping an id that was never started succeeds and clears `error`.
    EXPECT_TRUE(backEnd.stop("never started", &error));
    EXPECT_EQ(error, "");
}

TEST_F(PeopleCountTest, AStartFailsWhenTheCameraCannotBeReadOrNoMonitorCanBeMade) {
    plug();
    const std::string id = deviceIdOf(devices::CameraSpec());
    PeopleCount backEnd(false);
    // An id with no camera behind it fails at the info stage.
    EXPECT_FALSE(start(backEnd, "ZazuVive__NOSUCH"));
    EXPECT_EQ(error, "get cam info failed");
    EXPECT_FALSE(backEnd.isStarted("ZazuVive__NOSUCH"));

    // Arms a null result for the next nothrow allocation, on this thread, of the monitor thread's
    // size. failureStruck then shows that start failed at that allocation and not elsewhere.
    alloctest::failNextNothrowAllocation(sizeof(ZazuVive2CamMgr::RawFaceMonitorThread));
    EXPECT_FALSE(start(backEnd, id));
    EXPECT_TRUE(alloctest::failureStruck());
    EXPECT_EQ(error, "cannot start monitor thread");
    EXPECT_FALSE(backEnd.isStarted(id));
    // Nothing was left behind: the next start runs the camera.
    EXPECT_TRUE(start(backEnd, id));
    EXPECT_TRUE(waitForCycles("cam0", 1));
}

TEST_F(PeopleCountTest, ARefusedFaceBoxFailsTheStart) {
    plug();
    const std::string id = deviceIdOf(devices::CameraSpec());
    devices::Fault refuse = fault(devices::Fault::Kind::answer, devices::Target::facebox);
    // A single 0x00 byte answers the face-box request, and start takes it as a refusal.
    refuse.answerBytes = {0x00};
    devicestest::machine().injectFault("cam0", refuse);
    PeopleCount backEnd(false);
    EXPECT_FALSE(start(backEnd, id, true));
    EXPECT_EQ(error, "failed to enable face box");
    EXPECT_FALSE(backEnd.isStarted(id));
}

// Each person leaves once the counts show the room as it was, however many cycles the host ran
// by then: the scene goes on with the person gone.
TEST_F(PeopleCountTest, TheCountFollowsPeopleWhoLeaveWithItsSmoothingDelays) {
    plug();
    const std::string id = deviceIdOf(devices::CameraSpec());
    std::string script = kThreePeople;
    devicestest::machine().setScene("cam0", parseScene(script));
    // Each leave appends a leave line for the person and hands the grown script to changeScene on
    // the running camera.
    auto leave = [&](const std::string& name) {
        script += "0 " + name + " leave\n";
        devicestest::machine().changeScene("cam0", parseScene(script));
    };
    PeopleCount backEnd(false);
    ASSERT_TRUE(start(backEnd, id));
    // Waits until the latest report, not just any report, carries the count.
    auto lastCountIs = [&](int count) {
        return waitUntil([&] {
            auto reports = recorder.reportsNow();
            return !reports.empty() && reports.back().count == count;
        });
    };
    // Every count from the first 2 on, with repeats left out.
    auto distinctCounts = [&] {
        std::vector<int> distinct;
        for (const auto& r : recorder.reportsNow()) {
            // Reports before the first 2 are skipped; after it, a count is kept only when it
            // differs from the one kept last. For example, 0,2,2,1,1,0 gives 2,1,0.
            if (distinct.empty() ? r.count == 2 : distinct.back() != r.count)
                distinct.push_back(r.count);
        }
        return distinct;
    };
    // The trace texts and every event, to read a failure by.
    auto timeline = [&] {
        std::string text;
        for (const auto& line : recorder.infosNow())
            text += line + "\n";
        for (const auto& event : recorder.eventsNow())
            text += event + "\n";
        return text;
    };

    // The still face is never counted; the seam face once, also for three cycles after the
    // still person has gone.
    ASSERT_TRUE(lastCountIs(2)) << timeline();
    leave("still");
    // Three more cycles with the still person gone show the count stays at 2, since that face was
    // never counted.
    ASSERT_TRUE(waitForCycles("cam0", 3));
    EXPECT_EQ(distinctCounts(), std::vector<int>{2}) << timeline();
    leave("walker");
    ASSERT_TRUE(lastCountIs(1)) << timeline();
    ASSERT_TRUE(waitForCycles("cam0", 3));
    EXPECT_EQ(distinctCounts(), (std::vector<int>{2, 1})) << timeline();
    leave("seam");
    ASSERT_TRUE(lastCountIs(0)) << timeline();
    backEnd.stop(id, &error);
    EXPECT_TRUE(recorder.errorsNow().empty());
    EXPECT_EQ(distinctCounts(), (std::vector<int>{2, 1, 0})) << timeline();

    // After the last face has gone, three readings bring no count at all; the fourth adds a 0
    // to a window of two 1s, the fifth brings the 0.
    const auto events = recorder.eventsNow();
    // The first "no faces" must come right after the last "count 1", so the expected run starts
    // where the last face went.
    const auto firstEmpty = std::find(events.begin(), events.end(), "no faces");
    ASSERT_NE(firstEmpty, events.end());
    ASSERT_NE(firstEmpty, events.begin());
    EXPECT_EQ(*(firstEmpty - 1), "count 1");
    const std::vector<std::string> expected = {"no faces", "no faces", "no faces", "no faces",
                                               "count 1",  "no faces", "count 0"};
    // The iterator distance is signed, so expected.size() is cast to compare without a sign
    // mismatch.
    ASSERT_GE(events.end() - firstEmpty, static_cast<long>(expected.size()));
    EXPECT_EQ(std::vector<std::string>(firstEmpty, firstEmpty + expected.size()), expected);
}

// cam1's scene holds one person, so the two recorders settle at 2 and 1 on their own.
TEST_F(PeopleCountTest, TwoCamerasCountSeparatelyAndStopOneAtATime) {
    devices::CameraSpec second;
    second.serial = "SIM00000002";
    plug();
    plug(second);
    devicestest::machine().setScene("cam0", parseScene(kThreePeople));
    devicestest::machine().setScene("cam1", parseScene(R"(
person one size 150 170 sway 40
0 one enter 2000 450
)"));
    BackEndRecorder secondRecorder;
    PeopleCount backEnd(false);
    ASSERT_TRUE(start(backEnd, deviceIdOf(devices::CameraSpec())));
    ASSERT_TRUE(backEnd.start(deviceIdOf(second), &secondRecorder, 0, {}, false, -1, &error));
    ASSERT_TRUE(waitUntil([&] {
        auto a = recorder.reportsNow();
        auto b = secondRecorder.reportsNow();
        return !a.empty() && a.back().count == 2 && !b.empty() && b.back().count == 1;
    }));
    // Stopping the first camera leaves the second one's face data in use.
    backEnd.stop(deviceIdOf(devices::CameraSpec()), &error);
    // Three more reports from the second camera after the first one stops show its monitor still
    // runs, with its count unchanged.
    const size_t before = secondRecorder.reportsNow().size();
    ASSERT_TRUE(waitUntil([&] { return secondRecorder.reportsNow().size() >= before + 3; }));
    EXPECT_EQ(secondRecorder.reportsNow().back().count, 1);
}

// The back end goes out of scope with both cameras running. Three seconds later neither camera has
// received a request, so the destructor stopped both monitors.
TEST_F(PeopleCountTest, DestructionStopsEveryStartedCamera) {
    devices::CameraSpec second;
    second.serial = "SIM00000002";
    plug();
    plug(second);
    BackEndRecorder secondRecorder;
    {
        PeopleCount backEnd(false);
        ASSERT_TRUE(start(backEnd, deviceIdOf(devices::CameraSpec())));
        ASSERT_TRUE(backEnd.start(deviceIdOf(second), &secondRecorder, 0, {}, false, -1, &error));
        ASSERT_TRUE(waitForCycles("cam0", 1));
        ASSERT_TRUE(waitForCycles("cam1", 1));
    }
    camera("cam0")->clearRequests();
    camera("cam1")->clearRequests();
    Sleep(3000);
    EXPECT_TRUE(camera("cam0")->requests().empty());
    EXPECT_TRUE(camera("cam1")->requests().empty());
}

// In this mode even a plugged camera is not listed, the RududAzezor id is refused while that
// program is not running, and a USB device id is rejected as invalid.
TEST_F(PeopleCountTest, RududAzezorModeListsNothingAndRefusesWhileTheProgramIsAbsent) {
    plug();
    PeopleCount backEnd(true);
    EXPECT_TRUE(backEnd.getDevices().empty());
    CameraInfo info;
    EXPECT_FALSE(backEnd.getCameraInfo("RududAzezor", &info, &error));
    EXPECT_EQ(error, "RududAzezor is not running");
    EXPECT_FALSE(backEnd.getCameraInfo(deviceIdOf(devices::CameraSpec()), &info, &error));
    EXPECT_EQ(error, "Invalid device ID " + deviceIdOf(devices::CameraSpec()));
    EXPECT_FALSE(start(backEnd, "RududAzezor"));
    EXPECT_EQ(error, "RududAzezor is not running");
    EXPECT_FALSE(backEnd.isStarted("RududAzezor"));
}

}  // namespace
