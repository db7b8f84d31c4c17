// Opening extension units, the media-source caches, property calls with their time limit.

#include "DeviceStackFixture.h"
#include "PropertyAccess.h"
#include "UVCDevice.h"
#include "UVCExtensionUnitManager.h"

#include <cstring>
#include <memory>
#include <thread>

namespace {

using ExtensionUnitAccessTest = DeviceStackTest;

const char kCameraId[] = "Cam__SER1";

EUHandle* open(UVCExtensionUnitManager& manager, const std::string& id, std::string* out) {
    testing::internal::CaptureStdout();
    EUHandle* handle = manager.openEU(ZAZUVIVE_XU_GUID, id);
    *out = testing::internal::GetCapturedStdout();
    return handle;
}

// A hang of `target` (a control: `selector`) until the test releases it.
devices::Fault hangUntilReleased(devices::Target target, int selector = 0) {
    devices::Fault hang;
    hang.kind = devices::Fault::Kind::hang;
    hang.target = target;
    hang.selector = selector;
    hang.hangMs = -1;
    return hang;
}

// The system-loaded control: one byte, answered without any earlier request.
HRESULT readLoaded(EUHandle* handle, uint8_t* value, ULONG* returned) {
    return PropertyAccess::sendKsProperty(handle, EU_CTRL_GET_SYSTEM_PROGRAMMED, handle->xuGuid,
                                          true, handle->nodeId, value, 1, returned);
}

TEST_F(ExtensionUnitAccessTest, TwoManagersShareOneMediaSource) {
    plugCamera("Cam", "SER1", 0x0003);
    auto first = std::make_unique<UVCExtensionUnitManager>();
    auto second = std::make_unique<UVCExtensionUnitManager>();
    std::string out;
    EUHandle* a = open(*first, kCameraId, &out);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(out, "creating new MF source for dev Cam__SER1\n");
    EUHandle* b = open(*second, kCameraId, &out);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(out, "");
    EXPECT_EQ(cachedSources(), 1u);

    EXPECT_EQ(a->vid, 0x2b93);
    EXPECT_EQ(a->pid, 0x0003);
    EXPECT_EQ(a->serialNumber, "SER1");
    EXPECT_EQ(a->friendlyName, "Cam");
    EXPECT_EQ(a->nodeId, b->nodeId);
    for (EUHandle* handle : {a, b}) {
        uint8_t loaded = 0;
        ULONG returned = 0;
        EXPECT_EQ(readLoaded(handle, &loaded, &returned), S_OK);
        EXPECT_EQ(returned, 1u);
        EXPECT_EQ(loaded, 1);
    }

    // A plain close keeps the source for the next open.
    releaseEUHandle(a, false);
    EXPECT_EQ(a, nullptr);
    a = open(*first, kCameraId, &out);
    EXPECT_EQ(out, "");
    releaseEUHandle(a, false);
    releaseEUHandle(b, false);
    EXPECT_EQ(cachedSources(), 1u);

    // Destroying a manager shuts down the sources of every camera it opened.
    first.reset();
    EXPECT_EQ(cachedSources(), 0u);
    second.reset();
}

TEST_F(ExtensionUnitAccessTest, CloseWithShutDownMakesTheNextOpenActivateAgain) {
    plugCamera("Cam", "SER1");
    UVCExtensionUnitManager manager;
    std::string out;
    EUHandle* handle = open(manager, kCameraId, &out);
    ASSERT_NE(handle, nullptr);
    EUHandle* other = open(manager, kCameraId, &out);
    ASSERT_NE(other, nullptr);
    releaseEUHandle(handle, true);
    EXPECT_EQ(cachedSources(), 0u);

    // The other handle stays an object, but its calls fail until the camera is opened again.
    uint8_t loaded = 0xEE;
    ULONG returned = 7;
    int workersBefore = WorkerThreads::startedInAll();
    testing::internal::CaptureStdout();
    EXPECT_EQ(readLoaded(other, &loaded, &returned), E_FAIL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid handle\n");
    EXPECT_EQ(WorkerThreads::startedInAll(), workersBefore);
    EXPECT_EQ(loaded, 0xEE);

    // Opened again: the old handle passes the cache test, but its control belongs to the
    // source that was shut down; the new handle works.
    handle = open(manager, kCameraId, &out);
    EXPECT_EQ(out, "creating new MF source for dev Cam__SER1\n");
    EXPECT_EQ(readLoaded(other, &loaded, &returned), MF_E_SHUTDOWN);
    EXPECT_EQ(loaded, 0xEE);
    EXPECT_EQ(readLoaded(handle, &loaded, &returned), S_OK);
    EXPECT_EQ(loaded, 1);
    releaseEUHandle(handle, false);
    releaseEUHandle(other, false);
}

TEST_F(ExtensionUnitAccessTest, RemovalWithUpperCasePathShutsTheCachedSourceDown) {
    std::string cam = plugCamera("Cam", "SER1");
    UVCExtensionUnitManager manager;
    ASSERT_TRUE(notificationsRegistered(1));
    std::string out;
    EUHandle* handle = open(manager, kCameraId, &out);
    ASSERT_NE(handle, nullptr);
    // The broadcast names the interface with its instance identifier in capitals.
    // while the source's link is in lower case.
    ASSERT_EQ(handle->symbolicLink, toLower(handle->symbolicLink));
    ASSERT_TRUE(isCached(handle->symbolicLink));

    machine().unplug(cam);
    ASSERT_TRUE(eventually([&] { return !isCached(handle->symbolicLink); }));
    WorkerThreads::waitUntilAllEnded();

    uint8_t loaded = 0xEE;
    ULONG returned = 7;
    int workersBefore = WorkerThreads::startedInAll();
    testing::internal::CaptureStdout();
    EXPECT_EQ(readLoaded(handle, &loaded, &returned), E_FAIL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid handle\n");
    EXPECT_EQ(WorkerThreads::startedInAll(), workersBefore);  // failed without a worker
    EXPECT_EQ(returned, 7u);
    releaseEUHandle(handle, false);

    // Plugged in again, the camera gets a new media source.
    machine().plug(cam);
    handle = open(manager, kCameraId, &out);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(out, "creating new MF source for dev Cam__SER1\n");
    EXPECT_EQ(readLoaded(handle, &loaded, &returned), S_OK);
    releaseEUHandle(handle, false);
}

TEST_F(ExtensionUnitAccessTest, UpperCaseLinkIsFoundInTheCaches) {
    std::string cam = plugCamera("Cam", "SER1", 0x0003, /*upperCaseLink=*/true);
    UVCExtensionUnitManager manager;
    ASSERT_TRUE(notificationsRegistered(1));
    std::string out;
    EUHandle* handle = open(manager, kCameraId, &out);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle->symbolicLink.find("VID_2B93"), std::string::npos) << handle->symbolicLink;
    uint8_t loaded = 0;
    ULONG returned = 0;
    EXPECT_EQ(readLoaded(handle, &loaded, &returned), S_OK);

    machine().unplug(cam);
    ASSERT_TRUE(eventually([&] { return !isCached(handle->symbolicLink); }));
    releaseEUHandle(handle, false);
}

TEST_F(ExtensionUnitAccessTest, UnplugOfAnUnopenedCameraTouchesNothing) {
    plugCamera("Cam", "SER1");
    std::string other = plugCamera("Other", "SER2");
    UVCExtensionUnitManager manager;
    ASSERT_TRUE(notificationsRegistered(1));
    std::string out;
    EUHandle* handle = open(manager, kCameraId, &out);
    ASSERT_NE(handle, nullptr);
    releaseEUHandle(handle, false);

    int workersBefore = WorkerThreads::startedInAll();
    machine().unplug(other);
    // The removal worker runs, finds nothing, and prints nothing.
    ASSERT_TRUE(eventually([&] { return WorkerThreads::startedInAll() > workersBefore; }));
    WorkerThreads::waitUntilAllEnded();
    EXPECT_EQ(cachedSources(), 1u);

    testing::internal::CaptureStdout();
    shutDownMediaSource("\\\\?\\usb#vid_2b93&pid_0003#not#cached");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(cachedSources(), 1u);
}

TEST_F(ExtensionUnitAccessTest, DestructionDuringUnplugShutsTheSourceDownOnce) {
    std::string cam = plugCamera("Cam", "SER1");
    auto manager = std::make_unique<UVCExtensionUnitManager>();
    ASSERT_TRUE(notificationsRegistered(1));
    std::string out;
    EUHandle* handle = open(*manager, kCameraId, &out);
    ASSERT_NE(handle, nullptr);
    releaseEUHandle(handle, false);

    std::thread unplugger([&] { machine().unplug(cam); });
    manager.reset();
    unplugger.join();
    WorkerThreads::waitUntilAllEnded();
    EXPECT_EQ(cachedSources(), 0u);
    EXPECT_EQ(win32test::liveComObjects(), 0);
}

// A shut-down that hangs is left behind after one second. While it hangs, the camera costs no
// more blocked threads: its opens fail at once, activating no new source that a later failure
// would shut down again. Other cameras open as usual; once the shut-down has returned, the
// camera opens with a new source.
TEST_F(ExtensionUnitAccessTest, WhileAShutDownHangsItsCameraDoesNotOpen) {
    std::string cam = plugCamera("Cam", "SER1");
    plugCamera("Other", "SER2");
    UVCExtensionUnitManager manager;
    std::string out;
    EUHandle* handle = open(manager, kCameraId, &out);
    ASSERT_NE(handle, nullptr);
    devices::Fault hang = hangUntilReleased(devices::Target::shutdown);
    hang.times = 1;
    ASSERT_TRUE(machine().injectFault(cam, hang));

    // At real speed, so that what a loaded host adds to the wait (a worker's start, a late
    // wake-up) stays small beside the second that tells the shut-down's time-out from others.
    const DWORD start = GetTickCount();
    testing::internal::CaptureStdout();
    releaseEUHandle(handle, true);
    const DWORD waited = GetTickCount() - start;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "shutDownMediaSource: shutdown timeout in 1000 ms !!!\n");
    EXPECT_GE(waited, 1000u);
    EXPECT_LT(waited, 2000u);
    EXPECT_EQ(machine().hangingCalls(), 1);
    // The source is forgotten at once.
    EXPECT_EQ(cachedSources(), 0u);

    const int started = WorkerThreads::startedInAll();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD before = GetTickCount();
        EXPECT_EQ(open(manager, kCameraId, &out), nullptr) << attempt;
        EXPECT_EQ(out, "Failed to get Media Source for the device Cam__SER1\n");
        EXPECT_LT(GetTickCount() - before, 1000u) << attempt;
    }
    EXPECT_EQ(WorkerThreads::startedInAll(), started);
    EXPECT_EQ(cachedSources(), 0u);
    EUHandle* other = open(manager, "Other__SER2", &out);
    ASSERT_NE(other, nullptr);
    releaseEUHandle(other, false);

    machine().releaseHangs();
    WorkerThreads::waitUntilAllEnded();
    handle = open(manager, kCameraId, &out);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(out, "creating new MF source for dev Cam__SER1\n");
    releaseEUHandle(handle, false);
}

TEST_F(ExtensionUnitAccessTest, HungControlTimesOutAndTheLateAnswerWritesNothing) {
    std::string cam = plugCamera("Cam", "SER1");
    UVCExtensionUnitManager manager;
    std::string out;
    EUHandle* handle = open(manager, kCameraId, &out);
    ASSERT_NE(handle, nullptr);

    ASSERT_TRUE(machine().injectFault(
        cam, hangUntilReleased(devices::Target::control, EU_CTRL_GENERIC_256B_XFER)));
    win32test::setClockScale(100);  // 5000 ms of the tick pass in 50 ms

    uint8_t answer[256];
    std::memset(answer, 0xEE, sizeof(answer));
    ULONG returned = 77;
    DWORD start = GetTickCount();
    testing::internal::CaptureStdout();
    HRESULT hr =
        PropertyAccess::sendKsProperty(handle, EU_CTRL_GENERIC_256B_XFER, handle->xuGuid, true,
                                       handle->nodeId, answer, sizeof(answer), &returned);
    DWORD waited = GetTickCount() - start;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: KsProperty Timeout at 5000 ms, detaching the thread...\n");
    EXPECT_EQ(hr, E_ABORT);
    EXPECT_EQ(returned, 0u);
    EXPECT_GE(waited, 5000u);
    EXPECT_EQ(machine().hangingCalls(), 1);

    // The owner lets go while the worker still holds the handle; the worker frees it later.
    releaseEUHandle(handle, false);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(WorkerThreads::running(), 1);
    machine().releaseHangs();
    WorkerThreads::waitUntilAllEnded();
    for (uint8_t byte : answer) {
        ASSERT_EQ(byte, 0xEE);
    }
    EXPECT_EQ(returned, 0u);
}

// A camera that hangs for good costs one blocked thread, not one per call: while its hung call
// is out, further calls on it fail at once with the time-out's result; other cameras answer.
TEST_F(ExtensionUnitAccessTest, WhileACallHangsFurtherCallsOnItsCameraFailAtOnce) {
    std::string cam = plugCamera("Cam", "SER1");
    plugCamera("Other", "SER2");
    UVCExtensionUnitManager manager;
    std::string out;
    EUHandle* handle = open(manager, kCameraId, &out);
    EUHandle* other = open(manager, "Other__SER2", &out);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(machine().injectFault(
        cam, hangUntilReleased(devices::Target::control, EU_CTRL_GET_SYSTEM_PROGRAMMED)));
    win32test::setClockScale(100);

    uint8_t loaded = 0;
    ULONG returned = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(readLoaded(handle, &loaded, &returned), E_ABORT);
    testing::internal::GetCapturedStdout();
    // At real speed, so that a host that runs the test late cannot make "at once" look long.
    win32test::setClockScale(1);
    const int started = WorkerThreads::startedInAll();
    for (int call = 0; call < 3; ++call) {
        returned = 77;
        DWORD start = GetTickCount();
        testing::internal::CaptureStdout();
        EXPECT_EQ(readLoaded(handle, &loaded, &returned), E_ABORT);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_LT(GetTickCount() - start, 1000u) << "call " << call;
        EXPECT_EQ(returned, 0u);
    }
    EXPECT_EQ(WorkerThreads::startedInAll(), started) << "no thread for a hung camera's call";
    EXPECT_EQ(machine().hangingCalls(), 1);
    EXPECT_EQ(readLoaded(other, &loaded, &returned), S_OK);
    EXPECT_EQ(loaded, 1);

    // Once the hung call has returned, the camera is called again.
    ASSERT_TRUE(machine().setFaults(cam, devices::FaultScript()));
    machine().releaseHangs();
    WorkerThreads::waitUntilAllEnded();
    loaded = 0;
    EXPECT_EQ(readLoaded(handle, &loaded, &returned), S_OK);
    EXPECT_EQ(loaded, 1);
    releaseEUHandle(handle, false);
    releaseEUHandle(other, false);
}

TEST_F(ExtensionUnitAccessTest, ShortAnswerLeavesTheBufferAlone) {
    std::string cam = plugCamera("Cam", "SER1");
    UVCExtensionUnitManager manager;
    std::string out;
    EUHandle* handle = open(manager, kCameraId, &out);
    ASSERT_NE(handle, nullptr);
    devices::Fault shortAnswer;
    shortAnswer.kind = devices::Fault::Kind::shortAnswer;
    shortAnswer.target = devices::Target::control;
    shortAnswer.selector = EU_CTRL_GENERIC_256B_XFER;
    shortAnswer.shortBytes = 255;
    ASSERT_TRUE(machine().injectFault(cam, shortAnswer));

    // The answer control answers the request that the header control announced.
    uint8_t header[7] = {0xFE, 0, 0, 254, 0, 88, 0};
    ULONG returned = 0;
    ASSERT_EQ(PropertyAccess::sendKsProperty(handle, EU_CTRL_GENERIC_7B_XFER, handle->xuGuid, false,
                                             handle->nodeId, header, sizeof(header), &returned),
              S_OK);
    uint8_t answer[256];
    std::memset(answer, 0xEE, sizeof(answer));
    returned = 0;
    HRESULT hr =
        PropertyAccess::sendKsProperty(handle, EU_CTRL_GENERIC_256B_XFER, handle->xuGuid, true,
                                       handle->nodeId, answer, sizeof(answer), &returned);
    EXPECT_TRUE(SUCCEEDED(hr));
    EXPECT_EQ(returned, 255u);
    for (uint8_t byte : answer) {
        ASSERT_EQ(byte, 0xEE);
    }
    releaseEUHandle(handle, false);
}

TEST_F(ExtensionUnitAccessTest, NullArgumentsAndNullHandles) {
    plugCamera("Cam", "SER1");
    UVCExtensionUnitManager manager;
    std::string out;
    EUHandle* handle = open(manager, kCameraId, &out);
    ASSERT_NE(handle, nullptr);
    ULONG returned = 0;
    uint8_t byte = 0;
    EXPECT_EQ(
        PropertyAccess::sendKsProperty(nullptr, 13, ZAZUVIVE_XU_GUID, true, 0, &byte, 1, &returned),
        E_POINTER);
    EXPECT_EQ(PropertyAccess::sendKsProperty(handle, 13, handle->xuGuid, true, handle->nodeId,
                                             nullptr, 1, &returned),
              E_POINTER);
    EXPECT_EQ(PropertyAccess::sendKsProperty(handle, 13, handle->xuGuid, true, handle->nodeId,
                                             &byte, 1, nullptr),
              E_POINTER);
    releaseEUHandle(handle, false);
    EUHandle* none = nullptr;
    releaseEUHandle(none, true);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(PropertyAccess::findExtensionNode(nullptr, &returned, ZAZUVIVE_XU_GUID), E_POINTER);
}

TEST_F(ExtensionUnitAccessTest, OpenFailuresPrintTheirReasons) {
    devices::CameraSpec noNodes;
    noNodes.friendlyName = "NoNodes";
    noNodes.serial = "N1";
    noNodes.topology = devices::CameraSpec::Topology::noNodes;
    machine().plugCamera(noNodes);
    devices::CameraSpec noUnit;
    noUnit.friendlyName = "NoUnit";
    noUnit.serial = "U1";
    noUnit.topology = devices::CameraSpec::Topology::withoutCameraUnit;
    machine().plugCamera(noUnit);
    struct Case {
        std::string id;
        std::string output;
    } cases[] = {
        {"Missing__X", "No device with friendly name Missing__X found\n"},
        {"NoNodes__N1",
         "creating new MF source for dev NoNodes__N1\nError no nodes\nUnable to find extension "
         "node : 80004005\nfailed to find or open EU\n"},
        // The other unit's node refuses the set, but the last node is not device-specific.
        {"NoUnit__U1",
         "creating new MF source for dev NoUnit__U1\nUnable to find extension node : "
         "80004005\nfailed to find or open EU\n"},
    };
    UVCExtensionUnitManager manager;
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(open(manager, c.id, &out), nullptr) << c.id;
        EXPECT_EQ(out, c.output) << c.id;
        EXPECT_EQ(cachedSources(), 0u) << c.id;  // shut down again
    }
}

TEST_F(ExtensionUnitAccessTest, NoCameraAtAllFailsTheEnumeration) {
    UVCExtensionUnitManager manager;
    std::string out;
    EXPECT_EQ(open(manager, kCameraId, &out), nullptr);
    EXPECT_EQ(out, "enumerateSources failed\n");
}

}  // namespace
