// The UVC back end against the simulated camera: list, open by identifier, descriptors,
// vendor requests.

#include "DeviceStackFixture.h"
#include "UVCDevice.h"
#include "UVCExtensionUnitManager.h"
#include "WinUVCMgr.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// The fixture gives every test a UVCDevice built on a fresh WinUVCMgr and extension-unit manager.
// It resets the device before the base fixture tears the simulated machine down, so the device
// never outlives that machine.
class UVCDeviceCameraTest : public DeviceStackTest {
protected:
    void SetUp() override {
        DeviceStackTest::SetUp();
        device = std::make_unique<UVCDevice>(new WinUVCMgr(new UVCExtensionUnitManager()));
    }
    void TearDown() override {
        device.reset();
        DeviceStackTest::TearDown();
    }
    std::unique_ptr<UVCDevice> device;
};

// The camera is plugged with product id 0x0003. The extra webcam must not show up in the list, so
// only the camera's identifier is expected.
TEST_F(UVCDeviceCameraTest, ListsOpensAndTalksToTheCamera) {
    std::string cam = plugCamera("ZazuVive Sim", "SN0123456789XYZ", 0x0003);
    machine().plugWebcam(devices::WebcamSpec());
    ASSERT_TRUE(device->isSupported());
    // The list is pre-filled with "stale" so that an exact match shows the call replaces the
    // vector's contents rather than appending to them.
    std::vector<std::string> paths = {"stale"};
    ASSERT_TRUE(device->getZazuVive2DevPaths(&paths));
    // Identifiers have the form name, two underscores, serial, with the serial given in full here,
    // even though the serial string descriptor below is cut.
    ASSERT_EQ(paths, (std::vector<std::string>{"ZazuVive Sim__SN0123456789XYZ"}));

    testing::internal::CaptureStdout();
    ASSERT_TRUE(device->openZazuVive2Dev(paths[0]));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "creating new MF source for dev ZazuVive Sim__SN0123456789XYZ\n");

    USB_DEVICE_DESCRIPTOR descriptor;
    ASSERT_TRUE(device->getDeviceDescriptor(&descriptor));
    EXPECT_EQ(descriptor.idVendor, 0x2b93);
    EXPECT_EQ(descriptor.idProduct, 0x0003);
    char serial[256];
    ASSERT_TRUE(device->getStringDescriptor(descriptor.iSerialNumber, 0x0409, serial, 256));
    EXPECT_STREQ(serial, "SN0123456789");  // the first 12 characters

    uint8_t loaded = 0;
    // Request 0xDF with type 0xDF takes the single-byte "system loaded" get. A nonzero byte is
    // what the simulated camera reports as loaded.
    ASSERT_TRUE(device->sendUsbControlTransfer(0xDF, 0xDF, 0, 0, &loaded, 1));
    EXPECT_NE(loaded, 0);

    uint8_t versions[88];
    std::memset(versions, 0, sizeof(versions));
    // Request 0xFE at index 254 is tunnelled: a header is set, then the 256-byte generic get is
    // read, and the first 88 bytes are copied out. The answer holds NUL-terminated text at byte 6
    // and again 22 bytes further on, at byte 28.
    ASSERT_TRUE(device->sendUsbControlTransfer(0xDF, 0xFE, 0, 254, versions, 88));
    EXPECT_STREQ(reinterpret_cast<char*>(versions + 6), "V1.3.22.7");
    EXPECT_STREQ(reinterpret_cast<char*>(versions + 22 + 6), "B2.0.4.1");

    // A host-to-device request reaches the camera as the request it stands for.
    machine().camera(cam)->clearRequests();
    uint8_t sensitivity[2] = {0x03, 0x00};
    // Type 0x5F goes out as a 263-byte generic set. The camera unpacks its header, so it records
    // request 0xFE, index 54, length 2, and not the set itself.
    ASSERT_TRUE(device->sendUsbControlTransfer(0x5F, 0xFE, 0, 54, sensitivity, 2));
    std::vector<devices::UsbSetup> requests = machine().camera(cam)->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestType, 0x5F);
    EXPECT_EQ(requests[0].request, 0xFE);
    EXPECT_EQ(requests[0].index, 54);
    EXPECT_EQ(requests[0].length, 2);

    // Closed and reopened by the remembered identifier, without a new media source.
    device->closeZazuVive2Dev();
    testing::internal::CaptureStdout();
    // Reopening prints only the reopen line and no "creating new MF source" line. This shows the
    // media source made at the first open is reused.
    EXPECT_TRUE(device->reopenZazuVive2Dev());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "reopenZazuVive2Dev: reopenning dev ZazuVive Sim__SN0123456789XYZ\n");
    device->releaseZazuVive2Dev();
    // Releasing drops the cached media source, so none is left afterwards.
    EXPECT_EQ(cachedSources(), 0u);
}

TEST_F(UVCDeviceCameraTest, ShortAnswerOfTheGenericControlFails) {
    std::string cam = plugCamera("Cam", "SER1");
    ASSERT_TRUE(device->openZazuVive2Dev("Cam__SER1"));
    devices::Fault shortAnswer;
    shortAnswer.kind = devices::Fault::Kind::shortAnswer;
    shortAnswer.target = devices::Target::control;
    // Only the 256-byte generic get is cut, to 255 bytes. The header set before it still succeeds,
    // so the failure is reported at the answer.
    shortAnswer.selector = EU_CTRL_GENERIC_256B_XFER;
    shortAnswer.shortBytes = 255;
    ASSERT_TRUE(machine().injectFault(cam, shortAnswer));

    uint8_t versions[88];
    std::memset(versions, 0xEE, sizeof(versions));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(device->sendUsbControlTransfer(0xDF, 0xFE, 0, 254, versions, 88));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "byte returned 255 != value size 256\n"
              "sendUsbControlTransfer: getProperty EU_CTRL_GENERIC_256B_XFER failed at bRequest "
              "0xfe\n");
    // The buffer still holds its 0xEE fill, so a short answer copies nothing into it, not even its
    // first 255 bytes.
    EXPECT_EQ(versions[0], 0xEE);
}

TEST_F(UVCDeviceCameraTest, HungRequestFailsAfterTheTimeLimit) {
    std::string cam = plugCamera("Cam", "SER1");
    ASSERT_TRUE(device->openZazuVive2Dev("Cam__SER1"));
    devices::Fault hang;
    hang.kind = devices::Fault::Kind::hang;
    hang.target = devices::Target::loaded;
    ASSERT_TRUE(machine().injectFault(cam, hang));
    // With the clock scaled up, the 5000 ms limit on the hung request passes without holding the
    // test that long.
    win32test::setClockScale(100);
    uint8_t loaded = 0xEE;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(device->sendUsbControlTransfer(0xDF, 0xDF, 0, 0, &loaded, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: KsProperty Timeout at 5000 ms, detaching the thread...\n"
              "byte returned 0 != value size 1\n"
              "sendUsbControlTransfer: getProperty EU_CTRL_GET_SYSTEM_PROGRAMMED failed\n");
    // The timed-out call fails with zero bytes returned and leaves the caller's byte untouched.
    EXPECT_EQ(loaded, 0xEE);
    // Closing while the worker still holds the handle is safe.
    device->closeZazuVive2Dev();
    machine().releaseHangs();
    // The detached worker is waited for before the final check and before teardown. The later
    // check shows that its late finish still does not write into the caller's byte.
    WorkerThreads::waitUntilAllEnded();
    EXPECT_EQ(loaded, 0xEE);
}

// The camera keeps one pending request header. While one back end waits for the answer to its
// header (the answer hangs until the test lets it go), a second back end on the same camera must
// not put a header of its own in between, neither one that asks for an answer nor one alone.
TEST_F(UVCDeviceCameraTest, AHeaderAndItsAnswerGoAsOneAgainstASecondBackEnd) {
    struct Case {
        const char* what;
        uint8_t request;
        uint16_t value;
        uint16_t index;
        uint8_t answer;
    };
    const Case cases[] = {
        {"stream state, a header and its answer", 0xFE, 1, 56, 0},
        {"a request done with its header alone", 0xC7, 0, 0, 1},
    };
    std::string cam = plugCamera("Cam", "SER1");
    // A second, independent back end is opened on the same camera. The ordering checked below must
    // therefore hold across objects, not just within one.
    UVCDevice second(new WinUVCMgr(new UVCExtensionUnitManager()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(device->openZazuVive2Dev("Cam__SER1"));
        ASSERT_TRUE(second.openZazuVive2Dev("Cam__SER1"));
        devices::Fault hang;
        hang.kind = devices::Fault::Kind::hang;
        hang.target = devices::Target::version;
        // Only the first version answer hangs, so the camera answers the second back end's request
        // normally.
        hang.times = 1;
        ASSERT_TRUE(machine().injectFault(cam, hang));

        uint8_t versions[88] = {};
        bool firstDone = false;
        std::thread first(
            [&] { firstDone = device->sendUsbControlTransfer(0xDF, 0xFE, 0, 254, versions, 88); });
        // Waiting until the first call is held inside the camera ensures the second request starts
        // while a header is pending.
        ASSERT_TRUE(eventually([&] { return machine().hangingCalls() == 1; }));
        uint8_t answer = 0xEE;
        std::atomic<bool> secondDone{false};
        bool secondSent = false;
        std::thread other([&] {
            secondSent =
                second.sendUsbControlTransfer(0xDF, c.request, c.value, c.index, &answer, 1);
            secondDone = true;
        });
        // Until the first request has its answer, the second one waits for it or has gone
        // through already.
        ASSERT_TRUE(
            eventually([&] { return secondDone || win32test::threadsWaitingForMutexes() == 1; }));
        // The hang is let go only after that check, so the first request can finish and the
        // waiting one can proceed.
        machine().releaseHangs();
        first.join();
        other.join();
        EXPECT_TRUE(firstDone);
        EXPECT_STREQ(reinterpret_cast<char*>(versions + 6), "V1.3.22.7");
        EXPECT_TRUE(secondSent);
        // The 0xFE case reads the camera's answer of 0. A request done with its header alone
        // writes 1 into the first byte, as a set-type request does in UVCDeviceTest.
        EXPECT_EQ(answer, c.answer);
        // Both back ends are closed each round, so the next case opens them afresh.
        device->closeZazuVive2Dev();
        second.closeZazuVive2Dev();
    }
}

TEST_F(UVCDeviceCameraTest, WinUVCMgrWithoutOpenHandle) {
    WinUVCMgr uvc(new UVCExtensionUnitManager());
    uint8_t byte = 0;
    testing::internal::CaptureStdout();
    // Selectors 13 and 15 are refused before any device access, each with its own message.
    EXPECT_FALSE(uvc.getProperty(13, &byte, 1));
    EXPECT_FALSE(uvc.setProperty(15, &byte, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WinUVCMgr::getProperty - no device opened\n"
              "WinUVCMgr::setProperty - no device opened\n");
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string serial;
    std::string name;
    EXPECT_FALSE(uvc.getZazuViveDeviceInfo(&vid, &pid, &serial, &name));
    // No camera is plugged in this test, so opening any identifier fails.
    EXPECT_FALSE(uvc.open("Nothing__X"));
}

}  // namespace
