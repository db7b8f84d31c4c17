#include "ServiceHost.h"

#include <memory>
#include <mutex>

#include "ofApp.h"
#include "ofMain.h"

namespace {

wchar_t serviceName[] = L"Tavro Rezod Service";

// One record for the process; each change goes out with its SetServiceStatus call under
// statusLock, so a stop control cannot come between the loop's end and the STOPPED report.
SERVICE_STATUS serviceStatus{};
SERVICE_STATUS_HANDLE serviceStatusHandle = nullptr;
std::mutex statusLock;

// Changes the record and reports it; statusLock must be held.
void reportStatus(DWORD state, DWORD controlsAccepted, DWORD checkPoint, const wchar_t* failure) {
    serviceStatus.dwControlsAccepted = controlsAccepted;
    serviceStatus.dwCurrentState = state;
    serviceStatus.dwWin32ExitCode = 0;
    serviceStatus.dwCheckPoint = checkPoint;
    if (SetServiceStatus(serviceStatusHandle, &serviceStatus) == FALSE) {
        OutputDebugStringW(failure);
    }
}

const wchar_t kMainFailure[] = L"My Sample Service: ServiceMain: SetServiceStatus returned error";
const wchar_t kHandlerFailure[] =
    L"My Sample Service: ServiceCtrlHandler: SetServiceStatus returned error";

}  // namespace

int wmain(int, wchar_t**) {
    SERVICE_TABLE_ENTRYW serviceTable[] = {{serviceName, ServiceMain}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherW(serviceTable) == FALSE) {
        return static_cast<int>(GetLastError());
    }
    return 0;
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    serviceStatusHandle = RegisterServiceCtrlHandlerW(serviceName, ServiceCtrlHandler);
    if (serviceStatusHandle == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(statusLock);
        serviceStatus = SERVICE_STATUS{};
        serviceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        serviceStatus.dwServiceSpecificExitCode = 0;
        reportStatus(SERVICE_START_PENDING, 0, 0, kMainFailure);
    }

    // The kit runs without a window; this one is never shown.
    auto window = std::make_shared<ofAppNoWindow>();
    ofSetupOpenGL(window, 400, 300, OF_WINDOW);

    {
        std::lock_guard<std::mutex> lock(statusLock);
        reportStatus(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, kMainFailure);
    }

    HANDLE worker = CreateThread(nullptr, 0, ServiceWorkerThread, nullptr, 0, nullptr);
    if (worker != nullptr) {
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
    }

    std::lock_guard<std::mutex> lock(statusLock);
    reportStatus(SERVICE_STOPPED, 0, 3, kMainFailure);
}

void WINAPI ServiceCtrlHandler(DWORD control) {
    std::lock_guard<std::mutex> lock(statusLock);
    if (control != SERVICE_CONTROL_STOP || serviceStatus.dwCurrentState != SERVICE_RUNNING) {
        return;
    }
    reportStatus(SERVICE_STOP_PENDING, 0, 4, kHandlerFailure);
    ofExit(0);
}

DWORD WINAPI ServiceWorkerThread(LPVOID) {
    ofRunApp(new ofApp());
    return 0;
}
