// Arrival and removal broadcasts reaching registered windows as WM_DEVICECHANGE.

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "DeviceTestSupport.h"
#include "dbt.h"
#include "ks.h"

namespace {

// Records one broadcast. classGuid and name are filled only for device-interface broadcasts and
// stay zero and empty otherwise.
struct Heard {
    WPARAM kind;
    DWORD type;
    GUID classGuid;
    std::string name;
};

// heard is written by the window procedure on the listener thread and read by the test thread, so
// every access holds heardMutex.
std::mutex heardMutex;
std::vector<Heard> heard;

LRESULT CALLBACK listenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        // dbch_devicetype tells which broadcast structure lParam points to. It is cast to the
        // larger interface structure only when the type says so.
        auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(lParam);
        Heard h{wParam, header->dbch_devicetype, GUID{}, ""};
        if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
            h.classGuid = b->dbcc_classguid;
            h.name = win32::toUtf8(b->dbcc_name, wcslen(b->dbcc_name));
        }
        std::lock_guard<std::mutex> lock(heardMutex);
        heard.push_back(h);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A filter for device interfaces of `classGuid` (or of all classes, by the flags).
DEV_BROADCAST_DEVICEINTERFACE_W interfaceFilter(const GUID& classGuid = GUID{}) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    // dbcc_size must be the full structure size. A size of 8 is refused with ERROR_INVALID_DATA.
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = classGuid;
    return filter;
}

// A hidden window registered for device-interface notifications on a thread of its own,
// pumped every 10 ms.
class Listener {
public:
    explicit Listener(DWORD flags, const GUID& filterClass = KSCATEGORY_CAPTURE) {
        std::promise<bool> ready;
        // Capturing ready and filterClass by reference works because the thread uses them only up
        // to set_value, and the constructor waits on that value before returning.
        thread_ = std::thread([&, flags] {
            // A window's messages are pumped on the thread that created it, so the window is made
            // here and not in the constructor.
            HWND w = CreateWindowExW(0, L"DeviceNotificationTest", L"listener", WS_OVERLAPPEDWINDOW,
                                     0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
            DEV_BROADCAST_DEVICEINTERFACE_W filter = interfaceFilter(filterClass);
            HDEVNOTIFY n =
                RegisterDeviceNotificationW(w, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | flags);
            ready.set_value(n != nullptr);
            while (!stop_) {
                MSG m;
                // PeekMessageW does not block, so stop_ is checked on every pass. Sleep(10) paces
                // the loop.
                if (PeekMessageW(&m, w, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&m);
                    DispatchMessageW(&m);
                }
                Sleep(10);
            }
            // Unregistration happens on the listener thread before the window is destroyed. The
            // destructor's join ensures it is done before TearDown checks that no registrations
            // remain.
            UnregisterDeviceNotification(n);
            DestroyWindow(w);
        });
        // The constructor returns only after registration has finished, so no device is plugged
        // before the window can hear it.
        registered = ready.get_future().get();
    }
    ~Listener() {
        stop_ = true;
        thread_.join();
    }
    bool registered = false;

private:
    // Atomic because the test thread writes it and the listener thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class DeviceNotificationTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        WNDCLASSW c{};
        c.lpfnWndProc = listenerProc;
        c.lpszClassName = L"DeviceNotificationTest";
        // Listener windows are created with this class name, so it must be registered before any
        // Listener starts.
        ASSERT_NE(RegisterClassW(&c), 0);
        std::lock_guard<std::mutex> lock(heardMutex);
        heard.clear();
    }
    void TearDown() override {
        // Clears any hook a failed test left behind, before the registration count is checked.
        win32test::setMessagingHook(nullptr);
        UnregisterClassW(L"DeviceNotificationTest", nullptr);
        EXPECT_EQ(win32test::deviceNotificationRegistrations(), 0);
        DeviceTest::TearDown();
    }
    // Swaps the list out under the lock, so each call returns only the broadcasts heard since the
    // previous call.
    std::vector<Heard> takeHeard() {
        std::lock_guard<std::mutex> lock(heardMutex);
        std::vector<Heard> h;
        h.swap(heard);
        return h;
    }
};

TEST_F(DeviceNotificationTest, ArrivalAndRemovalOfEveryInterfaceReachTheWindow) {
    Listener listener(DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    ASSERT_TRUE(listener.registered);
    std::string cam = machine().plugCamera(devices::CameraSpec());
    // Delivery is complete when plugCamera returns.
    std::vector<Heard> arrivals = takeHeard();
    ASSERT_EQ(arrivals.size(), 4u);  // the USB device, then the video function's three interfaces
    for (const Heard& h : arrivals) {
        EXPECT_EQ(h.kind, DBT_DEVICEARRIVAL);
        EXPECT_EQ(h.type, DBT_DEVTYP_DEVICEINTERFACE);
    }
    EXPECT_EQ(arrivals[1].classGuid, KSCATEGORY_CAPTURE);
    std::string link = listSources().at(0).link;
    // Enumeration gives the link in lowercase while broadcasts use capitals, so the two are equal
    // only when case is ignored.
    EXPECT_NE(arrivals[1].name, link) << "broadcasts name the instance in capitals";
    EXPECT_TRUE(devices::equalsIgnoringCase(arrivals[1].name, link));
    EXPECT_EQ(arrivals[1].name.rfind("\\\\?\\USB#VID_2B93&PID_0002&MI_00#", 0), 0u);

    machine().unplug(cam);
    std::vector<Heard> removals = takeHeard();
    ASSERT_EQ(removals.size(), 4u);
    EXPECT_EQ(removals[0].kind, DBT_DEVICEREMOVECOMPLETE);
    // The capture interface arrived second but is removed third, so the index differs between the
    // two lists.
    EXPECT_EQ(removals[2].name, arrivals[1].name);
}

TEST_F(DeviceNotificationTest, WithoutAllClassesOnlyTheFilterClassArrives) {
    Listener listener(0, KSCATEGORY_CAPTURE);
    machine().plugWebcam(devices::WebcamSpec());
    std::vector<Heard> h = takeHeard();
    // With flags 0, only the filter's class is delivered: the webcam's one capture interface.
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].classGuid, KSCATEGORY_CAPTURE);
}

TEST_F(DeviceNotificationTest, VolumeArrivalIsNotADeviceInterface) {
    Listener listener(DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    win32test::broadcastVolumeArrival(0x4);
    std::vector<Heard> h = takeHeard();
    ASSERT_EQ(h.size(), 1u);
    // The volume broadcast reaches a window registered for all interface classes, but it is
    // recorded only by its type, with no class or name.
    EXPECT_EQ(h[0].type, DBT_DEVTYP_VOLUME);
}

TEST_F(DeviceNotificationTest, RegistrationChecksWindowAndFilter) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter = interfaceFilter();
    // 0x1234 is no window, so registration fails before the filter is looked at.
    EXPECT_EQ(RegisterDeviceNotificationW(reinterpret_cast<HANDLE>(0x1234), &filter, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    HWND w = CreateWindowExW(0, L"DeviceNotificationTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, nullptr, nullptr);
    filter.dbcc_size = 8;
    EXPECT_EQ(RegisterDeviceNotificationW(w, &filter, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    filter.dbcc_size = sizeof filter;
    HDEVNOTIFY n = RegisterDeviceNotificationW(w, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    ASSERT_NE(n, nullptr);
    // A message-only window on this thread gets the broadcast through a direct call.
    machine().plugUsbDevice(devices::UsbDeviceSpec());
    EXPECT_EQ(takeHeard().size(), 1u);
    EXPECT_TRUE(UnregisterDeviceNotification(n));
    // A handle that was already unregistered is refused with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(UnregisterDeviceNotification(n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DestroyWindow(w);
}

TEST_F(DeviceNotificationTest, ARemovalReachesTheWindowOnceItsRegistrationCounts) {
    // Tests wait on the count before they unplug: a removal emitted from that moment on must
    // not be lost, also for the first registration of the process.
    std::string cam = machine().plugCamera(devices::CameraSpec());
    HWND w = CreateWindowExW(0, L"DeviceNotificationTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, nullptr, nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_W filter = interfaceFilter();
    int countedWhenUnplugged = -1;
    size_t heardAtRegistration = 0;
    // The hook runs inside RegisterDeviceNotificationW at the moment the registration is counted.
    // Unplugging there tests that a removal sent at that moment reaches the window.
    win32test::setMessagingHook([&](win32test::MessagingPoint point) {
        if (point == win32test::MessagingPoint::deviceNotificationRegistered) {
            countedWhenUnplugged = win32test::deviceNotificationRegistrations();
            machine().unplug(cam);
            heardAtRegistration = takeHeard().size();
        }
    });
    HDEVNOTIFY n = RegisterDeviceNotificationW(w, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    win32test::setMessagingHook(nullptr);
    ASSERT_NE(n, nullptr);
    // 1 shows the registration was already counted when the hook ran, and 4 shows all four
    // removals were delivered before registration returned.
    EXPECT_EQ(countedWhenUnplugged, 1);
    EXPECT_EQ(heardAtRegistration, 4u);
    EXPECT_TRUE(UnregisterDeviceNotification(n));
    DestroyWindow(w);
}

}  // namespace
