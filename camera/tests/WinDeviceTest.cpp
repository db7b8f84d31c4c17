// The WinUSB back end against the simulated machine.

#include "DeviceStackFixture.h"
#include "WinDevice.h"

#include <cstring>

namespace {

class WinDeviceTest : public DeviceStackTest {
protected:
    // Each test gets a fresh WinDevice, with nothing open and no remembered path.
    WinDevice device;
};

TEST_F(WinDeviceTest, BrokenDevicesAreGenericUsbDevicesWith04b4And00f3) {
    devices::UsbDeviceSpec broken;
    // A default UsbDeviceSpec is expected to carry the 04b4/00f3 ids. The second device differs
    // only in product id, so it must be left out.
    machine().plugUsbDevice(broken);
    devices::UsbDeviceSpec other;
    other.productId = 0x00F4;
    other.serial = "USBDEV0002";
    machine().plugUsbDevice(other);

    std::vector<std::string> paths;
    ASSERT_TRUE(device.getBrokenZazuVive2DevPaths(&paths));
    ASSERT_EQ(paths.size(), 1u);
    std::string lower = paths[0];
    // The path is lowercased before searching, so the check holds whatever case the path uses.
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_NE(lower.find("vid_04b4&pid_00f3"), std::string::npos) << paths[0];
}

TEST_F(WinDeviceTest, NoGenericDeviceAtAll) {
    std::vector<std::string> paths = {"keep"};
    testing::internal::CaptureStdout();
    // With no generic device plugged, getPathsByGUID fails silently and empties the list.
    EXPECT_FALSE(device.getPathsByGUID(
        {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}}, &paths));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(paths.empty());
    paths = {"keep"};
    testing::internal::CaptureStdout();
    // The broken-device lookup reports the failure and leaves the caller's list as it was.
    EXPECT_FALSE(device.getBrokenZazuVive2DevPaths(&paths));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "getBrokenZazuVive2DevPaths: failed to get list of generic winusb devices\n");
    EXPECT_EQ(paths, std::vector<std::string>{"keep"});
}

TEST_F(WinDeviceTest, StringAfterPrefix) {
    device.setLogLevel(2);
    std::string out;
    // "pid_" is matched against "PID_" without regard to case, and the four characters after it
    // come back lowercased.
    EXPECT_TRUE(device.getStringAfter("\\\\?\\USB#VID_04B4&PID_00F3#1", "pid_", 4, &out));
    EXPECT_EQ(out, "00f3");
    testing::internal::CaptureStdout();
    // The prefix is found, but only two characters follow it where four are needed, so the call
    // fails.
    EXPECT_FALSE(device.getStringAfter("\\\\?\\usb#VID_04", "vid_", 4, &out));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "getStringAfter: no \"vid_\" id in matching device \\\\?\\usb#VID_04\n");
}

TEST_F(WinDeviceTest, OpensTheCameraAndSendsRealTransfers) {
    devices::CameraSpec spec;
    spec.serial = "WINUSB000001";
    spec.winUsb = true;
    machine().plugCamera(spec);
    std::vector<std::string> paths;
    ASSERT_TRUE(device.getZazuVive2DevPaths(&paths));
    ASSERT_EQ(paths.size(), 1u);
    ASSERT_TRUE(device.openZazuVive2Dev(paths[0]));

    USB_DEVICE_DESCRIPTOR descriptor;
    ASSERT_TRUE(device.getDeviceDescriptor(&descriptor));
    EXPECT_EQ(descriptor.idVendor, 0x2b93);
    char serial[64];
    ASSERT_TRUE(device.getStringDescriptor(descriptor.iSerialNumber, 0x0409, serial, 64));
    // Unlike the UVC back end, this back end returns the whole serial.
    EXPECT_STREQ(serial, "WINUSB000001");
    testing::internal::CaptureStdout();
    // A 12-byte buffer is refused for a 12-character serial, which shows room is needed beyond the
    // characters.
    EXPECT_FALSE(device.getStringDescriptor(descriptor.iSerialNumber, 0x0409, serial, 12));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "getStringDescriptor: getStringDescriptor failed - buffer size 12 less than string "
              "size 12 \n");

    uint8_t loaded = 0;
    ASSERT_TRUE(device.sendUsbControlTransfer(0xDF, 0xDF, 0, 0, &loaded, 1));
    EXPECT_NE(loaded, 0);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(device.reopenZazuVive2Dev());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "reopenZazuVive2Dev: reopenning dev " + paths[0] + "\n");
    device.closeZazuVive2Dev();
    testing::internal::CaptureStdout();
    // Closing makes this back end forget its path, so a reopen after close fails. The UVC back end
    // instead reopens after a close.
    EXPECT_FALSE(device.reopenZazuVive2Dev());
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(
                  "reopenZazuVive2Dev: no device opened before - device = ", 0),
              0u);
}

TEST_F(WinDeviceTest, ClosedOrUnopenableDevice) {
    uint8_t byte = 0;
    USB_DEVICE_DESCRIPTOR descriptor;
    char text[16];
    testing::internal::CaptureStdout();
    EXPECT_FALSE(device.sendUsbControlTransfer(0xDF, 0xDF, 0, 0, &byte, 1));
    EXPECT_FALSE(device.getDeviceDescriptor(&descriptor));
    EXPECT_FALSE(device.getStringDescriptor(3, 0x409, text, sizeof(text)));
    // An empty path is refused before any attempt to open a file.
    EXPECT_FALSE(device.openZazuVive2Dev(""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "sendUsbControlTransfer: no device opened yet\n"
              "getDeviceDescriptor: no device opened yet\n"
              "getStringDescriptor: no device opened yet\n"
              "openZazuVive2Dev: invalid devPath - empty string\n");

    testing::internal::CaptureStdout();
    // The path names a device that is not plugged, so creating the file fails.
    EXPECT_FALSE(device.openZazuVive2Dev("\\\\?\\usb#vid_2b93&pid_0003#gone#{guid}"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("openZazuVive2Dev: failed to create file for dev path "
                        "\\\\?\\usb#vid_2b93&pid_0003#gone#{guid} - hr = ",
                        0),
              0u)
        << out;
    // Left closed, with no path to reopen.
    testing::internal::CaptureStdout();
    // The failed open left no path behind, so reopen fails too.
    EXPECT_FALSE(device.reopenZazuVive2Dev());
    testing::internal::GetCapturedStdout();
}

TEST_F(WinDeviceTest, ADeviceWithoutWinUsbIsLeftClosed) {
    // A generic USB device opens as a file, but WinUSB is not its driver.
    machine().plugUsbDevice(devices::UsbDeviceSpec());
    std::vector<std::string> paths;
    ASSERT_TRUE(device.getBrokenZazuVive2DevPaths(&paths));
    ASSERT_EQ(paths.size(), 1u);
    const size_t handlesBefore = win32test::openHandleCount();
    testing::internal::CaptureStdout();
    // The file does open, but WinUsb setup fails.
    EXPECT_FALSE(device.openZazuVive2Dev(paths[0]));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "openZazuVive2Dev:  failed to initialize WinUsb for devPath " + paths[0] +
                  " - hr = -2147024846\n");  // ERROR_NOT_SUPPORTED
    // The handle count returns to its earlier value, so the file handle opened before the WinUsb
    // failure has been closed again.
    EXPECT_EQ(win32test::openHandleCount(), handlesBefore);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(device.reopenZazuVive2Dev());
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind(
                  "reopenZazuVive2Dev: no device opened before - device = ", 0),
              0u);
}

TEST_F(WinDeviceTest, ShortOrMalformedDescriptorsFail) {
    devices::CameraSpec spec;
    spec.winUsb = true;
    const std::string cam = machine().plugCamera(spec);
    std::vector<std::string> paths;
    ASSERT_TRUE(device.getZazuVive2DevPaths(&paths));
    ASSERT_TRUE(device.openZazuVive2Dev(paths[0]));

    devices::Fault shortDescriptor;
    shortDescriptor.kind = devices::Fault::Kind::shortAnswer;
    shortDescriptor.target = devices::Target::deviceDescriptor;
    // Seventeen of the 18 descriptor bytes arrive, and only once. The next call gets the full
    // descriptor and succeeds.
    shortDescriptor.shortBytes = 17;
    shortDescriptor.times = 1;
    ASSERT_TRUE(machine().injectFault(cam, shortDescriptor));
    USB_DEVICE_DESCRIPTOR descriptor;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(device.getDeviceDescriptor(&descriptor));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("getDeviceDescriptor: getDeviceDescritor failed - hr = ", 0), 0u) << out;
    EXPECT_NE(out.find(", lengthReceived 17\n"), std::string::npos) << out;
    EXPECT_TRUE(device.getDeviceDescriptor(&descriptor));

    // A string descriptor whose length byte is 0 or 1 is refused, and the caller's buffer keeps
    // "kept".
    for (uint8_t length : {0, 1}) {
        devices::Fault badLength;
        badLength.kind = devices::Fault::Kind::answer;
        badLength.target = devices::Target::stringDescriptor;
        badLength.answerBytes = {length};
        badLength.times = 1;
        ASSERT_TRUE(machine().injectFault(cam, badLength));
        char serial[64] = "kept";
        testing::internal::CaptureStdout();
        EXPECT_FALSE(device.getStringDescriptor(descriptor.iSerialNumber, 0x0409, serial, 64));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "getStringDescriptor: getStringDescriptor failed - invalid string size " +
                      std::to_string(length) + " \n");
        EXPECT_STREQ(serial, "kept");
    }
    char serial[64];
    EXPECT_TRUE(device.getStringDescriptor(descriptor.iSerialNumber, 0x0409, serial, 64));
    device.closeZazuVive2Dev();
}

}  // namespace
