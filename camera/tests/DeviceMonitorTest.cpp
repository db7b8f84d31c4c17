// The hidden notification window: names, broadcasts, device names from the device database.

#include "DeviceMonitor.h"
#include "DeviceStackFixture.h"
#include "UVCExtensionUnitManager.h"

#include <cstring>
#include <vector>

namespace {

struct Notification {
    bool arrival;
    std::string path;
    std::string name;
};

// It records every arrival and removal in order and counts the close calls.
class RecordingCallback : public DeviceNotificationCallback {
public:
    void onArrival(std::string path, std::string name) override {
        seen.push_back({true, path, name});
    }
    void onRemoval(std::string path, std::string name) override {
        seen.push_back({false, path, name});
    }
    void onClose() override { ++closes; }
    std::vector<Notification> seen;
    int closes = 0;
};

class DeviceMonitorTest : public DeviceStackTest {
protected:
    // Pumps the monitor's window (as the device-change thread does) until `count`
    // notifications have come.
    bool pumpUntil(DeviceMonitor& monitor, const RecordingCallback& callback, size_t count) {
        // The test thread dispatches the window's messages itself, and only those of that window.
        // eventually retries this every 2 ms for up to 10 seconds.
        return eventually([&] {
            MSG message;
            while (PeekMessageW(&message, monitor.hiddenWindow(), 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            return callback.seen.size() >= count;
        });
    }
};

// Only the first monitor gets the names as given; later monitors get a counter suffix. FindWindowW
// shows that the suffix applies to the window name as well as the class name.
TEST_F(DeviceMonitorTest, SameNamesGetCounterSuffixes) {
    RecordingCallback callback;
    DeviceMonitor first(&callback, "XUMgr_Class_NameT", "XUMgr_Wnd_NameT");
    DeviceMonitor second(&callback, "XUMgr_Class_NameT", "XUMgr_Wnd_NameT");
    DeviceMonitor third(&callback, "XUMgr_Class_NameT", "XUMgr_Wnd_NameT");
    EXPECT_EQ(first.windowClassName(), "XUMgr_Class_NameT");
    EXPECT_EQ(second.windowClassName(), "XUMgr_Class_NameT_0");
    EXPECT_EQ(third.windowClassName(), "XUMgr_Class_NameT_1");
    EXPECT_EQ(FindWindowW(L"XUMgr_Class_NameT_0", L"XUMgr_Wnd_NameT_0"), second.hiddenWindow());
    EXPECT_EQ(FindWindowW(L"XUMgr_Class_NameT_1", L"XUMgr_Wnd_NameT_1"), third.hiddenWindow());
}

// Destruction removes both the window and its class, which is why the second monitor below gets
// the plain name again.
TEST_F(DeviceMonitorTest, DestructionRemovesWindowAndClass) {
    RecordingCallback callback;
    HWND window = nullptr;
    {
        DeviceMonitor monitor(&callback, "GoneClass", "GoneWindow");
        window = monitor.hiddenWindow();
        ASSERT_NE(window, nullptr);
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindWindowW(L"GoneClass", L"GoneWindow"), nullptr);
    // The same names are free again, without a suffix.
    DeviceMonitor again(&callback, "GoneClass", "GoneWindow");
    EXPECT_EQ(again.windowClassName(), "GoneClass");
}

// Plugging the camera can produce more than one arrival, so the test waits for one and then for at
// least one more after the unplug.
TEST_F(DeviceMonitorTest, ArrivalAndRemovalCarryPathAndFriendlyName) {
    RecordingCallback callback;
    DeviceMonitor monitor(&callback, "ArrivalClass", "ArrivalWindow");
    std::string cam = plugCamera("Cam Front", "SER1");
    ASSERT_TRUE(pumpUntil(monitor, callback, 1));
    // Everything seen up to this point is counted as an arrival.
    size_t arrivals = callback.seen.size();
    // The removed device is still found in the device database.
    machine().unplug(cam);
    ASSERT_TRUE(pumpUntil(monitor, callback, arrivals + 1));

    std::vector<std::string> arrivalPaths;
    bool foundArrivalName = false;
    for (size_t i = 0; i < arrivals; ++i) {
        EXPECT_TRUE(callback.seen[i].arrival);
        arrivalPaths.push_back(callback.seen[i].path);
        foundArrivalName |= callback.seen[i].name == "Cam Front";
    }
    EXPECT_TRUE(foundArrivalName);
    bool foundRemovalName = false;
    for (size_t i = arrivals; i < callback.seen.size(); ++i) {
        EXPECT_FALSE(callback.seen[i].arrival);
        // Every removal path must begin with the "\\?\" prefix.
        EXPECT_EQ(callback.seen[i].path.rfind("\\\\?\\", 0), 0u) << callback.seen[i].path;
        foundRemovalName |= callback.seen[i].name == "Cam Front";
    }
    EXPECT_TRUE(foundRemovalName);
}

// The test takes the camera's interface path, the one containing "#{", and looks it up in lower
// case. A well-formed path with an unknown instance id still succeeds, but with an empty name.
// Malformed names fail.
TEST_F(DeviceMonitorTest, InstanceIdLookupIgnoresCaseAndBadNames) {
    plugCamera("Cam Front", "SER1");
    std::vector<devices::DeviceInfo> known = machine().listDevices();
    std::string cameraInterface;
    for (const devices::DeviceInfo& device : known) {
        for (const devices::InterfaceInfo& entry : device.interfaces) {
            if (device.friendlyName == "Cam Front" && entry.path.find("#{") != std::string::npos) {
                cameraInterface = entry.path;
            }
        }
    }
    ASSERT_FALSE(cameraInterface.empty());
    std::wstring lowered;
    // Each byte goes through unsigned char on its way to wchar_t, so a byte of 0x80 or above does
    // not sign-extend.
    for (char c : toLower(cameraInterface)) {
        lowered.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    struct Case {
        std::wstring name;
        bool result;
        std::wstring deviceName;
    } cases[] = {
        {lowered, true, L"Cam Front"},
        {L"\\\\?\\usb#vid_2b93&pid_0003#nothere#{65e8773d-8f56-11d0-a3b9-00a0c9223196}", true, L""},
        {L"\\\\?", false, L""},
        {L"\\\\?\\no-hash-in-here", false, L""},
        {L"\\\\?\\nobackslash#{guid}", false, L""},
    };
    for (const Case& c : cases) {
        // Starting from "stale" shows that the name is overwritten on every outcome, including
        // failures.
        std::wstring deviceName = L"stale";
        EXPECT_EQ(DeviceMonitor::getDeviceIdFromName(false, c.name, &deviceName), c.result);
        EXPECT_EQ(deviceName, c.deviceName);
    }
}

TEST_F(DeviceMonitorTest, WindowProcedureAnswers) {
    RecordingCallback callback;
    DeviceMonitor monitor(&callback, "ProcClass", "ProcWindow");
    HWND window = monitor.hiddenWindow();
    // The window answers TRUE, so it never holds up the end of a session.
    EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);

    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    testing::internal::CaptureStdout();
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    // Of the two broadcasts, exactly one line is printed, and neither of them reaches the
    // callback.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "DeviceMonitor::handleUSBDeviceNotification: could not determine device id\n");
    EXPECT_TRUE(callback.seen.empty());
    // WM_CLOSE makes the window procedure call onClose exactly once.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(callback.closes, 1);
}

TEST_F(DeviceMonitorTest, LastErrorText) {
    // With no last error, the text is empty and a note is printed. With a set error, some text is
    // returned.
    SetLastError(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(DeviceMonitor::getLastErrorText(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no last error\n");
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    std::string text = DeviceMonitor::getLastErrorText();
    EXPECT_FALSE(text.empty());
}

}  // namespace
