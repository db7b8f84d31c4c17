// Which video-capture sources are ZazuVive cameras, and their device identifiers.

#include "CameraSources.h"
#include "DeviceStackFixture.h"

#include <algorithm>

namespace {

using CameraSourcesTest = DeviceStackTest;

// Stdout is captured around the enumeration so a test can compare what it prints. The identifiers
// and the found flag come back through the pointers.
std::string enumerate(std::vector<std::string>* ids, bool* found) {
    testing::internal::CaptureStdout();
    *found = CameraSources::enumerateDevices(*ids);
    return testing::internal::GetCapturedStdout();
}

// The mix covers four cases: another vendor's webcam, a known product id, an unknown one, and an
// upper-case link. It also has two cameras with the same friendly name but different serials, told
// apart by the "<name>__<serial>" identifier.
TEST_F(CameraSourcesTest, OnlyZazuViveCamerasWithKnownProductIdsAreListed) {
    devices::WebcamSpec webcam;
    webcam.friendlyName = "Other Webcam";
    machine().plugWebcam(webcam);
    plugCamera("Cam A", "SERA", 0x0003);
    // Product id 0x1234 is on no accepted list, so this camera is dropped and a single line is
    // printed for it.
    plugCamera("Cam Unknown", "SERX", 0x1234);
    plugCamera("Cam Upper", "SERU", 0xE002, /*upperCaseLink=*/true);
    plugCamera("Cam A", "SERB", 0xC002);  // same name, other serial

    // The pre-filled entry shows that the enumeration replaces the vector's contents rather than
    // appending to them.
    std::vector<std::string> ids = {"stale"};
    bool found = false;
    std::string out = enumerate(&ids, &found);
    EXPECT_TRUE(found);
    // The identifiers come out in plug order. The other vendor's webcam and the unknown product id
    // leave no entry.
    EXPECT_EQ(ids, (std::vector<std::string>{"Cam A__SERA", "Cam Upper__SERU", "Cam A__SERB"}));
    // Only the unknown product id prints anything; the other vendor's webcam is skipped silently.
    EXPECT_EQ(out, "Viriv vendor id 2b93 with invalid pid 1234\n");
}

TEST_F(CameraSourcesTest, EveryKnownProductIdIsAccepted) {
    const uint16_t productIds[] = {0x0002, 0x8002, 0xC002, 0xD002, 0x0003,
                                   0x8003, 0x4003, 0x6003, 0xE002};
    std::vector<std::string> expected;
    for (uint16_t pid : productIds) {
        // The serial is built from the decimal value of the product id. For example, 0x8002 gives
        // "S32770", so every camera gets its own identifier.
        std::string serial = "S" + std::to_string(pid);
        plugCamera("Cam", serial, pid);
        expected.push_back("Cam__" + serial);
    }
    std::vector<std::string> ids;
    bool found = false;
    // Empty output shows that none of the nine product ids is rejected.
    EXPECT_EQ(enumerate(&ids, &found), "");
    EXPECT_TRUE(found);
    EXPECT_EQ(ids, expected);
}

// With no source at all, found is false, the stale entry is cleared and nothing is printed.
TEST_F(CameraSourcesTest, NoSourceAtAllIsFailureWithoutMessage) {
    std::vector<std::string> ids = {"stale"};
    bool found = true;
    EXPECT_EQ(enumerate(&ids, &found), "");
    EXPECT_FALSE(found);
    EXPECT_TRUE(ids.empty());

    // Only another vendor's webcam: sources exist, but no camera.
    machine().plugWebcam(devices::WebcamSpec());
    EXPECT_EQ(enumerate(&ids, &found), "");
    EXPECT_FALSE(found);
    EXPECT_TRUE(ids.empty());
}

TEST_F(CameraSourcesTest, UnpluggedCameraIsNoLongerListed) {
    std::string cam = plugCamera("Cam", "SER1");
    std::vector<std::string> ids;
    bool found = false;
    enumerate(&ids, &found);
    EXPECT_EQ(ids, (std::vector<std::string>{"Cam__SER1"}));
    machine().unplug(cam);
    enumerate(&ids, &found);
    // The camera was the only one plugged in, so once it is removed nothing is found.
    EXPECT_FALSE(found);
    // Plugging the same device back in lists it again under the same identifier.
    machine().plug(cam);
    enumerate(&ids, &found);
    EXPECT_EQ(ids, (std::vector<std::string>{"Cam__SER1"}));
}

TEST_F(CameraSourcesTest, FindSourceByDeviceIdTakesTheFirstMatch) {
    plugCamera("Cam", "SER1");
    plugCamera("Cam", "SER2");
    IMFActivate** sources = nullptr;
    UINT32 count = 0;
    ASSERT_TRUE(CameraSources::enumerateSources(&sources, &count));
    ASSERT_EQ(count, 2u);
    UINT32 index = 99;
    // The sources are in plug order, so the second camera's identifier matches at index 1.
    EXPECT_TRUE(CameraSources::findSourceByDeviceId(sources, count, "Cam__SER2", &index));
    EXPECT_EQ(index, 1u);
    index = 99;
    // The identifier differs only in the case of its first letter, and that alone makes the lookup
    // fail.
    EXPECT_FALSE(CameraSources::findSourceByDeviceId(sources, count, "cam__SER2", &index));
    EXPECT_EQ(index, 99u);  // case matters; index untouched

    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string name;
    std::string serial;
    // The first source is the SER1 camera, with vendor 0x2b93 and the default product id 0x0003
    // set by plugCamera.
    EXPECT_TRUE(getZazuViveNameAndSerial(sources[0], &vid, &pid, name, serial));
    EXPECT_EQ(vid, 0x2b93);
    EXPECT_EQ(pid, 0x0003);
    EXPECT_EQ(name, "Cam");
    EXPECT_EQ(serial, "SER1");
    // The activates are freed before the null-pointer check below, which does not need them.
    CameraSources::freeActivates(sources, count);

    testing::internal::CaptureStdout();
    // A null source pointer fails with one printed line and reads nothing.
    EXPECT_FALSE(getZazuViveNameAndSerial(nullptr, &vid, &pid, name, serial));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "getZazuViveNameAndSerial: invalid device pointer\n");
}

}  // namespace
