// A process that looks at the machine through the Windows stand-in, for the tests of the
// camera-sim daemon:
//   device_probe list                 prints "source <name> <link>" per source, "sources N"
//   device_probe stream               asks the first camera for its stream state and load state
//   device_probe watch READY_FILE     creates READY_FILE once registered for notifications and
//                                     subscribed, waits for a capture interface's removal, prints
//                                     "removed <name>" and the sources left

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "../DeviceTestSupport.h"
#include "dbt.h"

namespace {

std::string removedName;

LRESULT CALLBACK watchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEREMOVECOMPLETE) {
        auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
        if (b->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
            b->dbcc_classguid == KSCATEGORY_CAPTURE) {
            removedName = win32::toUtf8(b->dbcc_name, wcslen(b->dbcc_name));
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int list() {
    std::vector<SourceEntry> sources = listSources();
    for (const SourceEntry& s : sources) {
        std::printf("source %s %s\n", s.friendlyName.c_str(), s.link.c_str());
    }
    std::printf("sources %zu\n", sources.size());
    return 0;
}

int stream() {
    OpenUnit unit;
    if (!unit.open()) {
        std::printf("no camera\n");
        return 1;
    }
    std::vector<uint8_t> answer;
    uint8_t loaded = 0;
    ULONG returned = 0;
    if (FAILED(unit.request(0xFE, 1, 56, 1, &answer)) ||
        FAILED(unit.property(13, true, &loaded, 1, &returned))) {
        std::printf("request failed\n");
        return 1;
    }
    std::printf("stream %d loaded %d\n", answer[0], loaded);
    return 0;
}

int watch(const char* readyFile) {
    WNDCLASSW c{};
    c.lpfnWndProc = watchProc;
    c.lpszClassName = L"DeviceProbe";
    RegisterClassW(&c);
    HWND w = CreateWindowExW(0, L"DeviceProbe", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                             nullptr, nullptr, nullptr, nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = KSCATEGORY_CAPTURE;
    HDEVNOTIFY n = RegisterDeviceNotificationW(w, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
    if (!n) {
        return 2;
    }
    // The test unplugs once the file is there: camera-sim's events must reach us by then.
    if (!devicestest::eventsReachThisProcess(std::chrono::seconds(20))) {
        return 4;
    }
    int fd = ::open(readyFile, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ::close(fd);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (removedName.empty() && std::chrono::steady_clock::now() < deadline) {
        MSG m;
        if (PeekMessageW(&m, w, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&m);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    UnregisterDeviceNotification(n);
    DestroyWindow(w);
    UnregisterClassW(L"DeviceProbe", nullptr);
    if (removedName.empty()) {
        return 3;
    }
    std::printf("removed %s\n", removedName.c_str());
    return list();
}

}  // namespace

int main(int argc, char** argv) {
    CoInitialize(nullptr);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
        return list();
    }
    if (argc == 2 && std::strcmp(argv[1], "stream") == 0) {
        return stream();
    }
    if (argc == 3 && std::strcmp(argv[1], "watch") == 0) {
        return watch(argv[2]);
    }
    std::fprintf(stderr, "usage: device_probe list | stream | watch READY_FILE\n");
    return 2;
}
