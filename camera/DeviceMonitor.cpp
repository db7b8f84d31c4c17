/*
 * Watches device-interface arrivals and removals through a hidden top-level window and hands each
 * one, with the device's friendly name, to a DeviceNotificationCallback. The constructor creates
 * the window under a uniquely suffixed class name, stores the object in the window's user data and
 * registers for device notifications. When any step fails, it throws after undoing what was done.
 * WindowProc routes close, end-of-session and device-change messages to the object.
 * handleUSBDeviceNotification turns the broadcast's interface path into a device instance
 * identifier and looks its name up in the device set. removeAll undoes the registration, the
 * window and the class, and it runs on destruction.
 */
#include "DeviceMonitor.h"

#include "Logger.h"
#include "TextOut.h"
#include "WideText.h"

#include <ks.h>
#include <ksmedia.h>

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>

// Shared by every DeviceMonitor: window creation in registerUSBDeviceNotification, and window
// destruction with class removal in removeAll, are both done under it.
CRITICAL_SECTION hiddenWindowLock;

namespace {

// Keeps the section alive from this file's static initialisation until static destruction at exit.
struct HiddenWindowLockLifetime {
    HiddenWindowLockLifetime() { InitializeCriticalSection(&hiddenWindowLock); }
    ~HiddenWindowLockLifetime() { DeleteCriticalSection(&hiddenWindowLock); }
} hiddenWindowLockLifetime;

// Converts with CP_ACP; the counted length includes the NUL, which is trimmed off. Example: "ab"
// gives a length of 3 and a result of 2 characters. Empty input or a failed count gives an empty
// string.
std::wstring ansiToWide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length) - 1);
    return wide;
}

// Works like ansiToWide in the other direction, with the same empty results.
std::string wideToAnsi(const std::wstring& text) {
    if (text.empty()) {
        return std::string();
    }
    int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &narrow[0], length, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(length) - 1);
    return narrow;
}

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Every message goes to one Logger built with level 0 and created on the first call.
void debugLog(int level, const char* format, ...) {
    static Logger errorsOnly(0);
    va_list args;
    va_start(args, format);
    Logger::vlog(&errorsOnly, level, format, args);
    va_end(args);
}

DeviceMonitor::DeviceMonitor(DeviceNotificationCallback* callback, std::string className,
                             std::string windowName)
    : callback(callback) {
    // Must be null before init, since registerUSBDeviceNotification makes a window only when none
    // exists.
    window = nullptr;
    if (!init(className, windowName)) {
        debugLog(0, "DeviceMonitor::init: cannot register for device notification\n");
        // Undoes the part that succeeded, because the destructor does not run for an object whose
        // constructor throws.
        removeAll();
        throw std::runtime_error("DeviceMonitor::init: cannot register for device notification");
    }
    // From here on, WindowProc lets end-of-session queries proceed.
    shutdownAnswer = true;
}

DeviceMonitor::~DeviceMonitor() {
    removeAll();
}

// The notification is unregistered before its window goes, and callback is cleared before the
// window is destroyed, so any message still dispatched reaches no callback. className is non-empty
// only after createHiddenWindow has succeeded, so the window and class are touched only then;
// clearing it leaves a second call nothing more to undo.
void DeviceMonitor::removeAll() {
    if (notification != nullptr) {
        UnregisterDeviceNotification(notification);
        notification = nullptr;
    }
    delete filter;
    filter = nullptr;
    callback = nullptr;
    if (!className.empty()) {
        EnterCriticalSection(&hiddenWindowLock);
        if (window != nullptr) {
            if (!DestroyWindow(window)) {
                debugLog(0, "DestroyWindow Last error : %s\n", getLastErrorText().c_str());
            }
            window = nullptr;
        }
        // Unregisters the class name actually used, suffix included, from the module it was
        // registered in.
        if (!UnregisterClassW(ansiToWide(className).c_str(), GetModuleHandleW(nullptr))) {
            debugLog(0, "UnregisterClass Last error : %s\n", getLastErrorText().c_str());
        }
        LeaveCriticalSection(&hiddenWindowLock);
    }
    className.clear();
}

bool DeviceMonitor::init(std::string className, std::string windowName) {
    return registerUSBDeviceNotification(className, windowName);
}

bool DeviceMonitor::registerUSBDeviceNotification(std::string className, std::string windowName) {
    if (window == nullptr) {
        EnterCriticalSection(&hiddenWindowLock);
        int created = createHiddenWindow(className, windowName, 100, 100);
        LeaveCriticalSection(&hiddenWindowLock);
        if (created < 0) {
            debugLog(0,
                     "DeviceMonitor::registerUSBDeviceNotification: unable to create hidden "
                     "window\n");
            return false;
        }
        debugLog(2,
                 "DeviceMonitor::registerUSBDeviceNotification: created a hidden window for "
                 "device notifications (Hwnd = %p)\n",
                 static_cast<void*>(window));
    }
    filter = new DEV_BROADCAST_DEVICEINTERFACE_W;
    std::memset(filter, 0, sizeof(*filter));
    filter->dbcc_size = sizeof(DEV_BROADCAST_DEVICEINTERFACE_W);
    filter->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter->dbcc_reserved = 0;
    filter->dbcc_classguid = KSCATEGORY_CAPTURE;
    // With DEVICE_NOTIFY_ALL_INTERFACE_CLASSES, the class GUID in the filter is ignored, and
    // interface events of every class arrive.
    notification = RegisterDeviceNotificationW(
        window, filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    if (notification == nullptr) {
        debugLog(0,
                 "DeviceMonitor::registerUSBDeviceNotification: unable to register device "
                 "notification\n");
        return false;
    }
    return true;
}

// Returns 0 on success and -1 on failure; after a failure, no class is left registered.
int DeviceMonitor::createHiddenWindow(std::string className, std::string windowName, int width,
                                      int height) {
    const std::wstring givenClass = ansiToWide(className);
    const std::wstring givenWindow = ansiToWide(windowName);
    std::wstring classW = givenClass;
    std::wstring windowW = givenWindow;
    // Suffixes are added to the given names, not stacked. Example: if a "Cls"/"Win" window exists,
    // "Cls_0"/"Win_0" is tried, then "Cls_1"/"Win_1", until FindWindowW finds no window with both
    // names.
    for (int counter = 0; FindWindowW(classW.c_str(), windowW.c_str()) != nullptr; ++counter) {
        const std::wstring suffix = L"_" + std::to_wstring(counter);
        classW = givenClass + suffix;
        windowW = givenWindow + suffix;
    }

    HMODULE module = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass = {};
    windowClass.style = 0;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = module;
    windowClass.hIcon = nullptr;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = classW.c_str();
    if (RegisterClassW(&windowClass) == 0) {
        debugLog(0,
                 "DeviceMonitor::createHiddenWindow: unable to register class for hidden "
                 "window, Last Error %s\n",
                 getLastErrorText().c_str());
        return -1;
    }
    // Created without WS_VISIBLE, so it stays hidden; because it is a top-level window rather than
    // a message-only one, it also receives end-of-session queries.
    HWND created =
        CreateWindowExW(0, classW.c_str(), windowW.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, width, height, nullptr, nullptr, module, nullptr);
    if (created == nullptr) {
        debugLog(0, "DeviceMonitor::createHiddenWindow: unable to create windowex\n");
        if (!UnregisterClassW(classW.c_str(), module)) {
            debugLog(0, "UnregisterClass Last error : %s\n", getLastErrorText().c_str());
        }
        return -1;
    }
    SetWindowLongPtrW(created, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    window = created;
    // Kept in ANSI form for removeAll, and non-empty only from here on.
    this->className = wideToAnsi(classW);
    return 0;
}

LRESULT CALLBACK DeviceMonitor::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    debugLog(2,
             "DeviceMonitor::WindowProc: hWnd = %p, message = 0x%x, wParam = 0x%x, lParam = "
             "0x%x\n",
             static_cast<void*>(hWnd), message, static_cast<unsigned>(wParam),
             static_cast<unsigned>(lParam));
    DeviceMonitor* monitor =
        reinterpret_cast<DeviceMonitor*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (monitor == nullptr) {
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }
    switch (message) {
        // DefWindowProcW applies the default close handling after the callback has run.
        case WM_CLOSE:
            debugLog(1, "DeviceMonitor::WindowProc: got WM_CLOSE\n");
            if (monitor->callback != nullptr) {
                monitor->callback->onClose();
            }
            return DefWindowProcW(hWnd, message, wParam, lParam);
        case WM_QUERYENDSESSION:
            // Answers with shutdownAnswer, which the constructor sets to true once set-up has
            // succeeded.
            if (monitor->shutdownAnswer) {
                debugLog(1, "DeviceMonitor::WindowProc: got WM_QUERYENDSESSION: returning TRUE\n");
                return TRUE;
            }
            debugLog(1, "DeviceMonitor::WindowProc: got WM_QUERYENDSESSION: returning FALSE\n");
            return FALSE;
        case WM_DEVICECHANGE:
            debugLog(2, "DeviceMonitor::WindowProc: Got a DEVICECHANGE notification\n");
            // Only arrival and complete removal reach the callback; other device events just go to
            // DefWindowProcW.
            if (wParam == DBT_DEVICEARRIVAL) {
                monitor->handleUSBDeviceNotification(reinterpret_cast<DEV_BROADCAST_HDR*>(lParam),
                                                     true);
            } else if (wParam == DBT_DEVICEREMOVECOMPLETE) {
                monitor->handleUSBDeviceNotification(reinterpret_cast<DEV_BROADCAST_HDR*>(lParam),
                                                     false);
            }
            return DefWindowProcW(hWnd, message, wParam, lParam);
        default:
            return DefWindowProcW(hWnd, message, wParam, lParam);
    }
}

void DeviceMonitor::handleUSBDeviceNotification(DEV_BROADCAST_HDR* broadcast, bool arrival) {
    // Null after removeAll, so late notifications are dropped.
    if (callback == nullptr) {
        return;
    }
    if (broadcast == nullptr || broadcast->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        printText("DeviceMonitor::handleUSBDeviceNotification: could not determine device id\n");
        return;
    }
    auto* deviceInterface = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(broadcast);
    // The name ends with a NUL, within the size the broadcast gives.
    size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // Example: a broadcast 20 bytes longer than the name's offset leaves room for 10 characters,
    // and the name ends at its first NUL within them.
    size_t room =
        broadcast->dbch_size > nameOffset ? (broadcast->dbch_size - nameOffset) / sizeof(WCHAR) : 0;
    std::wstring interfaceName(deviceInterface->dbcc_name,
                               wcsnlen(deviceInterface->dbcc_name, room));
    std::string interfacePath = wideToNarrow(interfaceName);
    std::wstring wideName;
    // A failed lookup leaves the name empty, and the callback is still called with that empty
    // name.
    getDeviceIdFromName(!arrival, interfaceName, &wideName);
    std::string deviceName = wideToNarrow(wideName);
    if (arrival) {
        callback->onArrival(interfacePath, deviceName);
    } else {
        callback->onRemoval(interfacePath, deviceName);
    }
}

// Example: "\\?\USB#VID_1&PID_2#S1#{g}" loses its four-character prefix and everything from the
// last '#', becomes "USB\VID_1&PID_2\S1", and is looked up among the devices of enumerator "USB".
// Returns true once the set was opened, whether or not a device matched.
bool DeviceMonitor::getDeviceIdFromName(bool removed, std::wstring interfaceName,
                                        std::wstring* deviceName) {
    deviceName->clear();
    if (interfaceName.size() < 4) {
        return false;
    }
    std::wstring instanceId = interfaceName.substr(4);  // drops \\?\ .
    size_t lastHash = instanceId.rfind(L'#');
    if (lastHash == std::wstring::npos) {
        return false;
    }
    instanceId.resize(lastHash);
    for (wchar_t& c : instanceId) {
        if (c == L'#') {
            c = L'\\';
        }
    }
    size_t backslash = instanceId.find(L'\\');
    if (backslash == std::wstring::npos) {
        return false;
    }
    const std::wstring enumerator = instanceId.substr(0, backslash);
    HDEVINFO set =
        SetupDiGetClassDevsW(nullptr, enumerator.c_str(), nullptr,
                             removed ? DIGCF_ALLCLASSES : (DIGCF_ALLCLASSES | DIGCF_PRESENT));
    if (set == INVALID_HANDLE_VALUE || set == nullptr) {
        return false;
    }
    SP_DEVINFO_DATA info = {};
    if (findDevice(&set, instanceId, &info)) {
        WCHAR name[260] = {};
        // The friendly name is tried first, then the device description, then "Unknown".
        if (!SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<PBYTE>(name), sizeof(name),
                                               nullptr) &&
            !SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_DEVICEDESC, nullptr,
                                               reinterpret_cast<PBYTE>(name), sizeof(name),
                                               nullptr)) {
            deviceName->assign(L"Unknown");
        } else {
            // The property need not be NUL-terminated within the buffer.
            deviceName->assign(name, wcsnlen(name, sizeof(name) / sizeof(name[0])));
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

bool DeviceMonitor::findDevice(HDEVINFO* set, std::wstring instanceId, SP_DEVINFO_DATA* info) {
    const std::string target = wideToNarrow(instanceId);
    info->cbSize = sizeof(SP_DEVINFO_DATA);
    // Enumeration ends at the first index the set does not have; a failed read of an instance
    // identifier ends the search as not found.
    for (DWORD index = 0; SetupDiEnumDeviceInfo(*set, index, info); ++index) {
        WCHAR id[260] = {};
        if (!SetupDiGetDeviceInstanceIdW(*set, info, id, 260, nullptr)) {
            return false;
        }
        std::string found = wideToNarrow(std::wstring(id, wcsnlen(id, 260)));
        // Compared ignoring ASCII case, since the identifier built from the interface name may
        // differ in case from the stored one.
        if (equalIgnoringAsciiCase(target, found)) {
            debugLog(2, "DeviceMonitor::findDevice: match: szDevId = %s, buf = %s\n",
                     target.c_str(), found.c_str());
            return true;
        }
    }
    return false;
}

std::string DeviceMonitor::getLastErrorText() {
    // Read first, before any other call can change it, so callers invoke this straight after the
    // failing call; an error of 0 gives an empty string.
    DWORD error = GetLastError();
    if (error == 0) {
        printText("no last error\n");
        return std::string();
    }
    return systemErrorText(error);
}
