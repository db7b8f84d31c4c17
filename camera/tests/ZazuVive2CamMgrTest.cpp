// The camera manager: versions, generations, camera information, the set-up requests, monitor
// bookkeeping, construction failures, and the WinUSB back end's rules.

#include <gtest/gtest.h>

#include <stdexcept>

#include "CamMgrTestAccess.h"
#include "FailingAllocation.h"
#include "FakeFaceCamera.h"
#include "SimCameraFixture.h"
#include "UVCExtensionUnitManager.h"
#include "ZazuVive2CamMgr.h"
#include "ZazuVivePeopleCountAPI.h"

using namespace simtest;

namespace {

class ZazuVive2CamMgrTest : public SimCameraTest {};

TEST_F(ZazuVive2CamMgrTest, VersionTextsConvertBothWays) {
    ZazuVive2CamMgr manager;
    uint32_t value = 0;
    ASSERT_TRUE(manager.getVersion("R1.2.3.4", &value));
    // The letter fills the top 8 bits, the first number starts at bit 22, the second at bit 16,
    // the third at bit 8 and the fourth takes the low 8 bits. So the first number has 2 bits and
    // the second has 6.
    EXPECT_EQ(value, (uint32_t('R') << 24) | (1u << 22) | (2u << 16) | (3u << 8) | 4u);
    EXPECT_EQ(ZazuVive2CamMgr::formatVersion(value), "R1.2.3.4");

    uint32_t wrapped = 0, plain = 0;
    ASSERT_TRUE(manager.getVersion("R5.70.3.4", &wrapped));
    ASSERT_TRUE(manager.getVersion("R1.6.3.4", &plain));
    EXPECT_EQ(wrapped, plain);

    // 0xFFFF, the value left in place of versions that were never read, formats as an empty text.
    EXPECT_EQ(ZazuVive2CamMgr::formatVersion(0xFFFF), "");
    // All ones are still formatted field by field: letter 0xff, then 3, 63, 255 and 255. The
    // literal is split so that the escape \xff does not take the following 3 as another hex digit.
    EXPECT_EQ(ZazuVive2CamMgr::formatVersion(0xFFFFFFFFu),
              "\xff"
              "3.63.255.255");

    testing::internal::CaptureStdout();
    // A rejected text leaves the output untouched. The empty text is rejected without a log line;
    // only "R1.2" is printed.
    value = 7;
    EXPECT_FALSE(manager.getVersion("", &value));
    EXPECT_FALSE(manager.getVersion("R1.2", &value));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZazuVive2CamMgr::getVersion - invalid version format R1.2\n");
}

TEST_F(ZazuVive2CamMgrTest, GenerationsByVendorAndProduct) {
    // The generation depends on the whole product id, not only its low byte. 0xe002 shares the low
    // byte of the P2 ids but has no generation.
    const struct {
        uint16_t pid;
        const char* generation;
    } cases[] = {{0x0002, "P2G"}, {0x8002, "P2G"}, {0xc002, "P2sG"}, {0xd002, "P2sG"},
                 {0x0003, "P3G"}, {0x8003, "P3G"}, {0x4003, "P3G"},  {0x6003, "P3G"},
                 {0xe002, ""},    {0x1234, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZazuVive2CamMgr::getCameraGeneration(0x2b93, c.pid), c.generation) << c.pid;
    }
    // Under another vendor, even a product id known under 0x2b93 gets no generation.
    EXPECT_EQ(ZazuVive2CamMgr::getCameraGeneration(0x2b94, 0x0002), "");
    // The tables are keyed by "vid:pid" written in lowercase hex; codeToVidPid maps a short code
    // to such a key.
    EXPECT_EQ(vidPidToProductName.at("2b93:c002"), "ZazuVive Non-Panoramic");
    EXPECT_EQ(codeToVidPid.at("S1"), "2b93:6003");
    EXPECT_EQ(vidPidToInterfaceName.at("2b93:4003"), "P3 Video Audio");
}

TEST_F(ZazuVive2CamMgrTest, NoCameraListsNothing) {
    ZazuVive2CamMgr manager;
    // enumerateDevices clears the list before filling it and returns false when it finds no
    // camera.
    std::vector<std::string> ids = {"left over"};
    EXPECT_FALSE(manager.enumerateDevices(ids));
    EXPECT_TRUE(ids.empty());
}

TEST_F(ZazuVive2CamMgrTest, ReadsIdentityAndVersionsOfACamera) {
    devices::CameraSpec spec;
    spec.productId = 0x4003;
    spec.serial = "SN4003000017";
    // The camera's fields do not land in info.versions in spec order: the first text shows up in
    // versions[1] and the empty second one in versions[0].
    spec.versions = {"V2.1.40.3", "", "junk", "A0.9.3.2"};
    plug(spec);
    ZazuVive2CamMgr manager;
    std::vector<std::string> ids;
    ASSERT_TRUE(manager.enumerateDevices(ids));
    ASSERT_EQ(ids, std::vector<std::string>{deviceIdOf(spec)});

    testing::internal::CaptureStdout();
    ZazuVive2Info info;
    ASSERT_TRUE(manager.getZazuVive2Info(ids[0], &info));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(info.vid, 0x2b93);
    EXPECT_EQ(info.pid, 0x4003);
    EXPECT_EQ(info.serialNumber, "SN4003000017");
    EXPECT_TRUE(info.systemLoaded);
    EXPECT_TRUE(info.versionsRead);
    EXPECT_EQ(ZazuVive2CamMgr::formatVersion(info.versions[1]), "V2.1.40.3");
    // A field that fails to convert holds all ones. This is distinct from the 0xFFFF left when the
    // versions are never read.
    EXPECT_EQ(info.versions[0], 0xFFFFFFFFu);  // empty field
    EXPECT_EQ(info.versions[2], 0xFFFFFFFFu);  // malformed field
    EXPECT_EQ(ZazuVive2CamMgr::formatVersion(info.versions[3]), "A0.9.3.2");
    // The empty field is logged once, the malformed one twice.
    EXPECT_NE(
        printed.find("ZazuVive2CamMgr::getZazuVive2Info (off 22) failed to convert version \n"
                     "ZazuVive2CamMgr::getVersion - invalid version format junk\n"
                     "ZazuVive2CamMgr::getZazuVive2Info (off 44) failed to convert version junk\n"),
        std::string::npos);
}

TEST_F(ZazuVive2CamMgrTest, ACameraStillLoadingIsReadWithoutVersions) {
    plug();
    // The camera answers the system-loaded request as still loading.
    devicestest::machine().injectFault(
        "cam0", fault(devices::Fault::Kind::loading, devices::Target::loaded));
    ZazuVive2CamMgr manager;
    std::vector<std::string> ids;
    ASSERT_TRUE(manager.enumerateDevices(ids));
    // Cleared after listing, so only requests made by getZazuVive2Info are checked below.
    camera()->clearRequests();
    ZazuVive2Info info;
    // The call still succeeds: a camera that is not loaded is reported, not refused.
    ASSERT_TRUE(manager.getZazuVive2Info(ids[0], &info));
    EXPECT_FALSE(info.systemLoaded);
    EXPECT_FALSE(info.versionsRead);
    for (uint32_t v : info.versions)
        EXPECT_EQ(v, 0xFFFFu);
    // Requests with index 254 are treated here as the version request.
    for (const auto& r : camera()->requests())
        EXPECT_NE(r.index, 254) << "no version request";
}

TEST_F(ZazuVive2CamMgrTest, AFailedSystemLoadedRequestCountsAsNotLoaded) {
    plug();
    // On this back end, unlike WinUSB below, a failed system-loaded transfer reads as not loaded.
    devicestest::machine().injectFault("cam0",
                                       fault(devices::Fault::Kind::fail, devices::Target::loaded));
    ZazuVive2CamMgr manager;
    ZazuVive2Info info;
    testing::internal::CaptureStdout();
    // No enumeration is needed: deviceIdOf gives the identifier of the camera that plug() made
    // from the default spec.
    ASSERT_TRUE(manager.getZazuVive2Info(deviceIdOf(devices::CameraSpec()), &info));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "ZazuVive2CamMgr::isSystemLoaded failed - send control transfer failed.\n"),
              std::string::npos);
    EXPECT_FALSE(info.systemLoaded);
    EXPECT_FALSE(info.versionsRead);
}

TEST_F(ZazuVive2CamMgrTest, AnUnknownCameraCannotBeRead) {
    ZazuVive2CamMgr manager;
    ZazuVive2Info info;
    info.serialNumber = "kept";
    testing::internal::CaptureStdout();
    // An identifier that cannot be opened fails the call before anything is written to info, so
    // the serial stays "kept".
    EXPECT_FALSE(manager.getZazuVive2Info("ZazuVive__NOSUCH", &info));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "ZazuVive2CamMgr::getZazuVive2Info failed to open device path "
                  "ZazuVive__NOSUCH\n"),
              std::string::npos);
    EXPECT_EQ(info.serialNumber, "kept");
}

TEST_F(ZazuVive2CamMgrTest, SensitivityAndFaceBoxRequests) {
    const std::string id = deviceIdOf(devices::CameraSpec());
    plug();
    ZazuVive2CamMgr manager;
    EXPECT_TRUE(manager.setFDSen(id, 0x544));
    EXPECT_EQ(camera()->sensitivity(), 0x544);

    testing::internal::CaptureStdout();
    // 2373 is 0x945; the log shows it in hex. It is rejected and the camera keeps 0x544.
    EXPECT_FALSE(manager.setFDSen(id, 2373));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZazuVive2CamMgr::setFDSen failed - invalid senVal given 0x945\n");
    EXPECT_EQ(camera()->sensitivity(), 0x544);

    EXPECT_TRUE(manager.setFaceBoxInVideo(id));
    EXPECT_TRUE(camera()->faceBoxesInVideo());

    // The camera answers the face-box request with the single byte 0, which setFaceBoxInVideo
    // rejects even though the transfer itself succeeded.
    devices::Fault refuse = fault(devices::Fault::Kind::answer, devices::Target::facebox);
    refuse.answerBytes = {0x00};
    devicestest::machine().injectFault("cam0", refuse);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.setFaceBoxInVideo(id));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZazuVive2CamMgr::setFaceBoxInVideo failed - invalid resp = 0\n");

    devicestest::machine().injectFault(
        "cam0", fault(devices::Fault::Kind::fail, devices::Target::sensitivity));
    testing::internal::CaptureStdout();
    // 1 is an accepted value, so the failure can only come from the failed transfer. find is used
    // because other lines may be printed as well.
    EXPECT_FALSE(manager.setFDSen(id, 1));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "ZazuVive2CamMgr::setFDSen failed - control transfer failed\n"),
              std::string::npos);
}

TEST_F(ZazuVive2CamMgrTest, MonitorStartAndStopBookkeeping) {
    plug();
    const std::string id = deviceIdOf(devices::CameraSpec());
    ZazuVive2CamMgr manager;
    testing::internal::CaptureStdout();
    // A null callback is refused before any monitoring begins.
    EXPECT_FALSE(manager.startZazuViveIZRawFaceMonitorThread(id, nullptr));
    // Stopping a camera that was never started still returns true; it only logs.
    EXPECT_TRUE(manager.stopZazuViveIZRawFaceMonitorThread(id));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZazuVive2CamMgr::startZazuViveIZRawFaceMonitorThread failed - invalid callback\n"
              "ZazuVive2CamMgr::stopZazuViveIZRawFaceMonitorThread failed - device " +
                  id + " has not started roi monitoring yet\n");
}

}  // namespace

namespace {

TEST_F(ZazuVive2CamMgrTest, ASecondStartOfOneCameraStartsNoSecondThread) {
    plug();
    const std::string id = deviceIdOf(devices::CameraSpec());
    ZazuVive2CamMgr manager;
    facetest::FakeFaceCamera unused;
    // The recorder wraps a FakeFaceCamera that the test never uses otherwise.
    facetest::RecordingFaceData faces{&unused};
    ASSERT_TRUE(manager.startZazuViveIZRawFaceMonitorThread(id, &faces));
    // Waiting for a finished cycle makes sure the monitor thread is running before its object is
    // looked up.
    ASSERT_TRUE(waitForCycles("cam0", 1));
    // The process's thread count would also see the short-lived thread of each property call.
    const std::thread* monitorThread = ZazuVive2CamMgrTestAccess::rawFaceThread(manager, id);
    ASSERT_NE(monitorThread, nullptr);
    testing::internal::CaptureStdout();
    // The second start reports success but only logs. The monitor map keeps one entry holding the
    // same thread object.
    EXPECT_TRUE(manager.startZazuViveIZRawFaceMonitorThread(id, &faces));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZazuVive2CamMgr::startZazuViveIZRawFaceMonitorThread failed - device " + id +
                  " has already started roi monitoring\n");
    EXPECT_EQ(ZazuVive2CamMgrTestAccess::rawFaceMonitorCount(manager), 1u);
    EXPECT_EQ(ZazuVive2CamMgrTestAccess::rawFaceThread(manager, id), monitorThread);
    EXPECT_TRUE(manager.stopZazuViveIZRawFaceMonitorThread(id));
    // Stopping removes the camera's entry from the monitor map.
    EXPECT_EQ(ZazuVive2CamMgrTestAccess::rawFaceMonitorCount(manager), 0u);
}

TEST_F(ZazuVive2CamMgrTest, WithoutAnExtensionUnitManagerNoManagerIsMade) {
    // The next nothrow allocation of exactly this size returns null, so the constructor cannot
    // make its extension-unit manager.
    alloctest::failNextNothrowAllocation(sizeof(UVCExtensionUnitManager));
    try {
        ZazuVive2CamMgr manager;
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to create XU mgr");
    }
    // Confirms the exception came from the failed allocation and not from elsewhere in the
    // constructor.
    EXPECT_TRUE(alloctest::failureStruck());
    // The facade passes the same exception on.
    alloctest::failNextNothrowAllocation(sizeof(UVCExtensionUnitManager));
    // The facade is built on the camera manager, so the same allocation failure makes its
    // constructor throw.
    EXPECT_THROW(ZazuVivePeopleCountAPI api(false), std::runtime_error);
    EXPECT_TRUE(alloctest::failureStruck());
}

// A manager on the WinUSB back end, over a camera that speaks WinUSB.
class WinUsbCamMgrTest : public ZazuVive2CamMgrTest {
protected:
    void SetUp() override {
        // The manager member is already built, before the WinUSB camera is plugged.
        ZazuVive2CamMgrTest::SetUp();
        devices::CameraSpec spec;
        spec.winUsb = true;
        spec.productId = 0x4003;
        spec.serial = "WINUSB000007";
        plug(spec);
        // Switched before listing, so the path kept below comes from the WinUSB back end.
        ZazuVive2CamMgrTestAccess::useWinUsb(manager);
        std::vector<std::string> ids;
        ASSERT_TRUE(manager.enumerateDevices(ids));
        ASSERT_EQ(ids.size(), 1u);
        path = ids[0];
    }
    void injectFault(devices::Fault::Kind kind, devices::Target target) {
        // Every fault is injected into the one plugged camera, cam0.
        devicestest::machine().injectFault("cam0", fault(kind, target));
    }

    // Built with the fixture, before SetUp runs.
    ZazuVive2CamMgr manager;
    std::string path;
};

TEST_F(WinUsbCamMgrTest, ReadsTheCamera) {
    ZazuVive2Info info;
    ASSERT_TRUE(manager.getZazuVive2Info(path, &info));
    EXPECT_EQ(info.vid, 0x2b93);
    EXPECT_EQ(info.serialNumber, "WINUSB000007");
    EXPECT_TRUE(info.systemLoaded);
    EXPECT_TRUE(info.versionsRead);
}

TEST_F(WinUsbCamMgrTest, AFailedSystemLoadedRequestCountsAsLoaded) {
    // On WinUSB a failed system-loaded transfer counts as loaded, and the versions are still read.
    injectFault(devices::Fault::Kind::fail, devices::Target::loaded);
    ZazuVive2Info info;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(manager.getZazuVive2Info(path, &info));
    // Exact comparison: the transfer helper's line and the isSystemLoaded line are the only
    // output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "sendUsbControlTransfer:  sendUsbControlTransfer failed - WinUsb_ControlTransfer() "
              "failed at 31\n"
              "ZazuVive2CamMgr::isSystemLoaded failed - send control transfer failed.\n");
    EXPECT_TRUE(info.systemLoaded);
    EXPECT_TRUE(info.versionsRead);
}

TEST_F(WinUsbCamMgrTest, AFailedDescriptorReadFailsAndClosesTheCamera) {
    const struct {
        devices::Target target;
        bool identityRead;
        const char* message;
    } cases[] = {
        {devices::Target::deviceDescriptor, false,
         "ZazuVive2CamMgr::getDescriptorInfo failed - get device descriptor failed\n"},
        {devices::Target::stringDescriptor, true,
         "ZazuVive2CamMgr::getDescriptorInfo failed - get serial # string descriptor failed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(devices::targetName(c.target));
        // An empty script clears the previous case's fault, so each case runs with one fault only.
        devicestest::machine().setFaults("cam0", devices::FaultScript());
        injectFault(devices::Fault::Kind::fail, c.target);
        // Taken after the fault is set. Equal counts at the end show the handle opened for the
        // read was closed on the failure path.
        const size_t handlesBefore = win32test::openHandleCount();
        ZazuVive2Info info;
        // Unlike an unknown identifier, a descriptor failure overwrites the serial with "FFFF".
        info.serialNumber = "left over";
        testing::internal::CaptureStdout();
        EXPECT_FALSE(manager.getZazuVive2Info(path, &info));
        const std::string printed = testing::internal::GetCapturedStdout();
        // The descriptor's own message comes first, then getZazuVive2Info's.
        EXPECT_NE(printed.find(std::string(c.message) +
                               "ZazuVive2CamMgr::getZazuVive2Info failed - get device descriptor "
                               "uvc failed\n"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(info.vid, c.identityRead ? 0x2b93 : 0xFFFF);
        EXPECT_EQ(info.pid, c.identityRead ? 0x4003 : 0xFFFF);
        EXPECT_EQ(info.serialNumber, "FFFF");
        EXPECT_FALSE(info.versionsRead);
        EXPECT_EQ(win32test::openHandleCount(), handlesBefore) << "the camera was closed";
    }
}

}  // namespace
