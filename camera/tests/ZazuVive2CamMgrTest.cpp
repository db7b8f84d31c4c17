// The camera manager: versions, generations, camera information and the set-up requests.

#include <gtest/gtest.h>

#include "SimCameraFixture.h"
#include "ZazuVive2CamMgr.h"

using namespace simtest;

namespace {

class ZazuVive2CamMgrTest : public SimCameraTest {};

TEST_F(ZazuVive2CamMgrTest, VersionTextsConvertBothWays) {
    ZazuVive2CamMgr manager;
    uint32_t value = 0;
    ASSERT_TRUE(manager.getVersion("R1.2.3.4", &value));
    EXPECT_EQ(value, (uint32_t('R') << 24) | (1u << 22) | (2u << 16) | (3u << 8) | 4u);
    EXPECT_EQ(ZazuVive2CamMgr::formatVersion(value), "R1.2.3.4");

    uint32_t wrapped = 0, plain = 0;
    ASSERT_TRUE(manager.getVersion("R5.70.3.4", &wrapped));
    ASSERT_TRUE(manager.getVersion("R1.6.3.4", &plain));
    EXPECT_EQ(wrapped, plain);

    EXPECT_EQ(ZazuVive2CamMgr::formatVersion(0xFFFF), "");
    EXPECT_EQ(ZazuVive2CamMgr::formatVersion(0xFFFFFFFFu),
              "\xff"
              "3.63.255.255");

    testing::internal::CaptureStdout();
    value = 7;
    EXPECT_FALSE(manager.getVersion("", &value));
    EXPECT_FALSE(manager.getVersion("R1.2", &value));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZazuVive2CamMgr::getVersion - invalid version format R1.2\n");
}

TEST_F(ZazuVive2CamMgrTest, GenerationsByVendorAndProduct) {
    const struct {
        uint16_t pid;
        const char* generation;
    } cases[] = {{0x0002, "P2G"}, {0x8002, "P2G"}, {0xc002, "P2sG"}, {0xd002, "P2sG"},
                 {0x0003, "P3G"}, {0x8003, "P3G"}, {0x4003, "P3G"},  {0x6003, "P3G"},
                 {0xe002, ""},    {0x1234, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZazuVive2CamMgr::getCameraGeneration(0x2b93, c.pid), c.generation) << c.pid;
    }
    EXPECT_EQ(ZazuVive2CamMgr::getCameraGeneration(0x2b94, 0x0002), "");
    EXPECT_EQ(vidPidToProductName.at("2b93:c002"), "ZazuVive Non-Panoramic");
    EXPECT_EQ(codeToVidPid.at("S1"), "2b93:6003");
    EXPECT_EQ(vidPidToInterfaceName.at("2b93:4003"), "P3 Video Audio");
}

TEST_F(ZazuVive2CamMgrTest, NoCameraListsNothing) {
    ZazuVive2CamMgr manager;
    std::vector<std::string> ids = {"left over"};
    EXPECT_FALSE(manager.enumerateDevices(ids));
    EXPECT_TRUE(ids.empty());
}

TEST_F(ZazuVive2CamMgrTest, ReadsIdentityAndVersionsOfACamera) {
    devices::CameraSpec spec;
    spec.productId = 0x4003;
    spec.serial = "SN4003000017";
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
    devicestest::machine().injectFault(
        "cam0", fault(devices::Fault::Kind::loading, devices::Target::loaded));
    ZazuVive2CamMgr manager;
    std::vector<std::string> ids;
    ASSERT_TRUE(manager.enumerateDevices(ids));
    camera()->clearRequests();
    ZazuVive2Info info;
    ASSERT_TRUE(manager.getZazuVive2Info(ids[0], &info));
    EXPECT_FALSE(info.systemLoaded);
    EXPECT_FALSE(info.versionsRead);
    for (uint32_t v : info.versions)
        EXPECT_EQ(v, 0xFFFFu);
    for (const auto& r : camera()->requests())
        EXPECT_NE(r.index, 254) << "no version request";
}

TEST_F(ZazuVive2CamMgrTest, AnUnknownCameraCannotBeRead) {
    ZazuVive2CamMgr manager;
    ZazuVive2Info info;
    info.serialNumber = "kept";
    testing::internal::CaptureStdout();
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
    EXPECT_FALSE(manager.setFDSen(id, 2373));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZazuVive2CamMgr::setFDSen failed - invalid senVal given 0x945\n");
    EXPECT_EQ(camera()->sensitivity(), 0x544);

    EXPECT_TRUE(manager.setFaceBoxInVideo(id));
    EXPECT_TRUE(camera()->faceBoxesInVideo());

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
    EXPECT_FALSE(manager.startZazuViveIZRawFaceMonitorThread(id, nullptr));
    EXPECT_TRUE(manager.stopZazuViveIZRawFaceMonitorThread(id));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ZazuVive2CamMgr::startZazuViveIZRawFaceMonitorThread failed - invalid callback\n"
              "ZazuVive2CamMgr::stopZazuViveIZRawFaceMonitorThread failed - device " +
                  id + " has not started roi monitoring yet\n");
}

}  // namespace
