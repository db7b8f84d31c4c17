// RegisterDeviceNotificationW: device-interface arrivals and removals of the device host reach
// the registered windows as WM_DEVICECHANGE, sent (not posted) as Windows does, so each window
// handles them while its thread pumps messages.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "dbt.h"
#include "device_host_internal.h"
#include "messaging_internal.h"
#include "win32_device_test_controls.h"
#include "win_base.h"
#include "win_user.h"

namespace {

// Windows gives up on a window that does not answer a device broadcast in time.
constexpr UINT kDeliveryTimeoutMs = 5000;

// One registration: the window to send to, and either every interface class or only `classGuid`.
struct Registration {
    HWND window;
    bool allClasses;
    GUID classGuid;
};

struct Notifications {
    std::mutex mutex;
    // Keyed by the value handed back as the HDEVNOTIFY.
    std::map<uintptr_t, Registration> registrations;
    // Each handle is this counter, which then grows by 4, so a handle is never null and is not
    // reused.
    uintptr_t next = 0x4E0010;
};

Notifications& notifications() {
    static Notifications* n = new Notifications();  // outlives the host's event thread
    return *n;
}

// Builds the interface record for an event in a shared buffer, so it can outlive this call while a
// send is still in flight.
std::shared_ptr<std::vector<unsigned char>> interfaceBroadcast(const devices::DeviceEvent& e) {
    std::wstring name = win32::fromUtf8(e.name);
    size_t size =
        offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (name.size() + 1) * sizeof(wchar_t);
    // An empty name needs less than the declared record, whose name array holds one character, so
    // the size is raised to the full struct size.
    size = std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W));
    auto buffer = std::make_shared<std::vector<unsigned char>>(size, 0);
    auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(buffer->data());
    b->dbcc_size = static_cast<DWORD>(size);
    b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    b->dbcc_classguid = win32::toGuid(e.classGuid);
    std::memcpy(b->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return buffer;
}

void deliver(const devices::DeviceEvent& e) {
    GUID eventClass = win32::toGuid(e.classGuid);
    // Targets are collected under the lock and sent to after it is released, so a window procedure
    // can register or unregister during delivery without deadlocking.
    std::vector<HWND> targets;
    {
        std::lock_guard<std::mutex> lock(notifications().mutex);
        for (auto& r : notifications().registrations) {
            if (r.second.allClasses || r.second.classGuid == eventClass) {
                // A window registered more than once, or for both one class and all classes, still
                // gets a single message per event.
                if (std::find(targets.begin(), targets.end(), r.second.window) == targets.end()) {
                    targets.push_back(r.second.window);
                }
            }
        }
    }
    auto broadcast = interfaceBroadcast(e);
    // Any kind other than arrival is sent as a completed removal.
    WPARAM kind =
        e.kind == devices::EventKind::arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    for (HWND window : targets) {
        LRESULT ignored;
        // The shared buffer goes along with its raw pointer in lParam; the answer is ignored, and
        // the wait is capped at kDeliveryTimeoutMs.
        win32::sendMessageKeeping(window, WM_DEVICECHANGE, kind,
                                  reinterpret_cast<LPARAM>(broadcast->data()), broadcast,
                                  kDeliveryTimeoutMs, &ignored);
    }
}

}  // namespace

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
    if (flags & DEVICE_NOTIFY_SERVICE_HANDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);  // services are not notified here
        return nullptr;
    }
    HWND window = static_cast<HWND>(recipient);
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The filter must be an interface record of at least the full struct size; any other type, or
    // a shorter one, is rejected.
    auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto* interfaceFilter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
    // One subscription for the life of the process serves every registration. It is in place
    // before the first registration counts: an event emitted after that reaches the window.
    static std::once_flag subscribed;
    std::call_once(subscribed, [] { win32::deviceHost().subscribe(&deliver); });
    HDEVNOTIFY handle;
    {
        std::lock_guard<std::mutex> lock(notifications().mutex);
        // When all classes are asked for, the stored class GUID is never compared.
        Registration r{window, (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0,
                       interfaceFilter->dbcc_classguid};
        uintptr_t id = notifications().next;
        notifications().next += 4;
        notifications().registrations[id] = r;
        handle = reinterpret_cast<HDEVNOTIFY>(id);
    }
    // The hook runs after the lock is released, once the registration already counts.
    win32::messagingHook(win32test::MessagingPoint::deviceNotificationRegistered);
    return handle;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
    std::lock_guard<std::mutex> lock(notifications().mutex);
    // An unknown or already removed handle fails; a delivery that collected the window before this
    // erase may still reach it.
    if (notifications().registrations.erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace win32test {

int deviceNotificationRegistrations() {
    std::lock_guard<std::mutex> lock(notifications().mutex);
    return static_cast<int>(notifications().registrations.size());
}

// Volume arrivals go to every top-level window; registrations are not consulted.
void broadcastVolumeArrival(DWORD unitMask) {
    auto buffer = std::make_shared<DEV_BROADCAST_VOLUME>();
    buffer->dbcv_size = sizeof(DEV_BROADCAST_VOLUME);
    buffer->dbcv_devicetype = DBT_DEVTYP_VOLUME;
    buffer->dbcv_reserved = 0;
    buffer->dbcv_unitmask = unitMask;
    buffer->dbcv_flags = 0;
    for (HWND window : win32::topLevelWindows()) {
        LRESULT ignored;
        win32::sendMessageKeeping(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                                  reinterpret_cast<LPARAM>(buffer.get()), buffer,
                                  kDeliveryTimeoutMs, &ignored);
    }
}

}  // namespace win32test
