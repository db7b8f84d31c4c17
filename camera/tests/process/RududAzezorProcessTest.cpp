// Counting refused while the RududAzezor program runs. The process list is the whole machine's,
// so these tests run alone.

#include <gtest/gtest.h>

#include "named_process.h"
#include "SimCameraFixture.h"
#include "PeopleCount.h"
#include "RududAzezorProcess.h"
#include "ZazuVivePeopleCountAPI.h"

using namespace simtest;

namespace {

class RududAzezorProcessTest : public SimCameraTest {
protected:
    const std::string id = deviceIdOf(devices::CameraSpec());
    std::string error;
};

// A process whose name only begins with the program's executable name ("RududAzezor.exe.bak") does
// not count; the whole name has to match.
TEST_F(RududAzezorProcessTest, TheNameIsFoundWhateverItsLetterCase) {
    EXPECT_FALSE(isProcessRunning());
    {
        NamedProcess other("RududAzezor.exe.bak");
        ASSERT_TRUE(other.running());
        EXPECT_FALSE(isProcessRunning());
    }
    // Only the letter case differs here, and it is found; the check is polled for up to 5 s rather
    // than made once.
    NamedProcess desktopProgram("rUDUDazezor.EXE");
    ASSERT_TRUE(desktopProgram.running());
    EXPECT_TRUE(waitUntil([] { return isProcessRunning(); }, std::chrono::seconds(5)));
}

TEST_F(RududAzezorProcessTest, TheFacadeRefusesBeforeAnyRequestReachesTheCamera) {
    plug();
    ZazuVivePeopleCountAPI api(false);
    ReportRecorder recorder;
    NamedProcess desktopProgram("RUDUDAZEZOR.EXE");
    ASSERT_TRUE(desktopProgram.running());
    ASSERT_TRUE(waitUntil([] { return isProcessRunning(); }, std::chrono::seconds(5)));
    // Clearing first means the empty check below sees only what start sent to the camera.
    camera()->clearRequests();
    // Refused while the program runs, with the error text set and false returned.
    EXPECT_FALSE(api.start(id, 0, {}, 10, &recorder, false, &error, -1));
    EXPECT_EQ(error,
              "Camera based people count is not available as RududAzezor is accessing the camera");
    EXPECT_TRUE(camera()->requests().empty());
    // Nothing was recorded: stop leaves the error text alone.
    error = "kept";
    // Stop still succeeds for a device whose start was refused, and leaves the error text as it
    // was.
    EXPECT_TRUE(api.stop(id, &error));
    EXPECT_EQ(error, "kept");
}

TEST_F(RududAzezorProcessTest, RududAzezorModeListsTheProgramWhileItRuns) {
    devices::CameraSpec spec;
    spec.serial = "DNNCAM000001";
    plug(spec);
    NamedProcess desktopProgram("RududAzezor.exe");
    ASSERT_TRUE(waitUntil([] { return isProcessRunning(); }, std::chrono::seconds(5)));
    // In RududAzezor mode the device list is the program's name, and its camera information comes
    // from the plugged camera, as the serial given to plug shows.
    PeopleCount backEnd(true);
    EXPECT_EQ(backEnd.getDevices(), std::vector<std::string>{"RududAzezor"});
    CameraInfo info;
    ASSERT_TRUE(backEnd.getCameraInfo("RududAzezor", &info, &error));
    EXPECT_EQ(info.serialNumber, "DNNCAM000001");
}

}  // namespace
