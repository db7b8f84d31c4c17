// A small program that tests of the Windows stand-in start as a child process.
//   win32_probe clock                      prints the clock's state and how long Sleep(400)
//                                          lasted
//   win32_probe args ...                   prints its command line and the arguments that
//                                          CommandLineToArgvW finds in it, one a line
//   win32_probe service <accepts> <exit>   runs a service under the dispatcher; <accepts> is
//                                          "all", "stop" or "unregistered" (the main function
//                                          returns at once), <exit> its exit code when stopped
//   win32_probe copydata <class> <id> <text> [<title> <time-out ms>]
//                                          sends <text> with WM_COPYDATA (dwData <id>) to the
//                                          first message-only window of the class (and title),
//                                          of any process, waiting at most the time-out if one
//                                          is given; prints "result <n>", or "none <error>"
//   win32_probe mutex <name>               opens the named mutex and prints "open <last error>";
//                                          then per line of input: "wait" waits for it and
//                                          prints "wait <result>", "release" releases it and
//                                          prints "release <1|0>"; ends at the end of the input
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "shellapi.h"
#include "win32_test_controls.h"
#include "windows.h"

namespace {

int clockProbe() {
    ULONGLONG ticks = GetTickCount64();
    auto before = std::chrono::steady_clock::now();
    Sleep(400);
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - before);
    std::printf("ticks %llu scale %g sleep %lld\n", static_cast<unsigned long long>(ticks),
                win32test::clockScale(), static_cast<long long>(real.count()));
    return 0;
}

std::string utf8(const wchar_t* text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], length, nullptr, nullptr);
    out.pop_back();
    return out;
}

int argumentsProbe() {
    LPWSTR line = GetCommandLineW();
    std::printf("%s\n", utf8(line).c_str());
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(line, &count);
    if (arguments == nullptr) {
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        std::printf("%s\n", utf8(arguments[i]).c_str());
    }
    LocalFree(arguments);
    return 0;
}

// The service: reports START_PENDING and RUNNING, then waits on a worker thread for a stop or
// shutdown control; pause and continue change only the reported state.
DWORD acceptedWhenRunning = SERVICE_ACCEPT_STOP;
bool registerHandler = true;
DWORD exitCode = 0;
DWORD mainThreadId = 0;
SERVICE_STATUS_HANDLE statusHandle = nullptr;
std::mutex statusLock;
std::mutex stopLock;
std::condition_variable stopChanged;
bool stopRequested = false;

void say(const char* format, unsigned value) {
    std::printf(format, value);
    std::fflush(stdout);
}

void report(DWORD state, DWORD accepted, DWORD code = 0) {
    std::lock_guard<std::mutex> lock(statusLock);
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, accepted, code, 0, 0, 0};
    if (!SetServiceStatus(statusHandle, &status)) {
        say("SetServiceStatus failed %u\n", GetLastError());
    }
}

void WINAPI controlHandler(DWORD control) {
    say("control %u\n", control);
    say("on the dispatcher's thread %u\n", GetCurrentThreadId() == mainThreadId);
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN: {
            report(SERVICE_STOP_PENDING, 0);
            std::lock_guard<std::mutex> lock(stopLock);
            stopRequested = true;
            stopChanged.notify_all();
            break;
        }
        case SERVICE_CONTROL_PAUSE:
            report(SERVICE_PAUSED, acceptedWhenRunning);
            break;
        case SERVICE_CONTROL_CONTINUE:
            report(SERVICE_RUNNING, acceptedWhenRunning);
            break;
    }
}

DWORD WINAPI worker(LPVOID) {
    std::unique_lock<std::mutex> lock(stopLock);
    stopChanged.wait(lock, [] { return stopRequested; });
    return 0;
}

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
    say("main arguments %u\n", argc);
    say("main named %u\n", argv[0] != nullptr && std::wcscmp(argv[0], L"Probe Service") == 0);
    if (!registerHandler) {
        return;
    }
    statusHandle = RegisterServiceCtrlHandlerW(L"Another Name", controlHandler);
    if (statusHandle == nullptr) {
        say("register failed %u\n", GetLastError());
        return;
    }
    report(SERVICE_START_PENDING, 0);
    report(SERVICE_RUNNING, acceptedWhenRunning);
    HANDLE thread = CreateThread(nullptr, 0, worker, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    report(SERVICE_STOPPED, 0, exitCode);
}

int serviceProbe(const char* accepts, const char* code) {
    if (std::strcmp(accepts, "all") == 0) {
        acceptedWhenRunning =
            SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PAUSE_CONTINUE;
    }
    registerHandler = std::strcmp(accepts, "unregistered") != 0;
    exitCode = static_cast<DWORD>(std::strtoul(code, nullptr, 10));
    mainThreadId = GetCurrentThreadId();
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(L"Probe Service"), serviceMain},
                                    {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        say("dispatcher failed %u\n", GetLastError());
        return 3;
    }
    say("dispatcher returned %u\n", 1);
    return 0;
}

std::wstring wide(const char* text) {
    return std::wstring(text, text + std::strlen(text));
}

int copyDataProbe(const char* className, const char* id, const char* text,
                  const char* title = nullptr, const char* timeoutMs = nullptr) {
    std::wstring wideTitle = title ? wide(title) : L"";
    HWND window = FindWindowExW(HWND_MESSAGE, nullptr, wide(className).c_str(),
                                title ? wideTitle.c_str() : nullptr);
    COPYDATASTRUCT data{std::strtoul(id, nullptr, 10), static_cast<DWORD>(std::strlen(text)),
                        const_cast<char*>(text)};
    SetLastError(ERROR_SUCCESS);
    LPARAM sent = reinterpret_cast<LPARAM>(&data);
    DWORD_PTR result = 0;
    if (window && timeoutMs) {
        SendMessageTimeoutW(window, WM_COPYDATA, 0, sent, SMTO_NORMAL,
                            static_cast<UINT>(std::strtoul(timeoutMs, nullptr, 10)), &result);
    } else if (window) {
        result = static_cast<DWORD_PTR>(SendMessageW(window, WM_COPYDATA, 0, sent));
    }
    if (!window || GetLastError() != ERROR_SUCCESS) {
        std::printf("none %u\n", static_cast<unsigned>(GetLastError()));
        return 1;
    }
    std::printf("result %lld\n", static_cast<long long>(result));
    return 0;
}

int mutexProbe(const char* name) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name).c_str());
    std::printf("open %u\n", static_cast<unsigned>(GetLastError()));
    std::fflush(stdout);
    if (mutex == nullptr) {
        return 1;
    }
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::strcmp(line, "wait\n") == 0) {
            std::printf("wait %#x\n", static_cast<unsigned>(WaitForSingleObject(mutex, INFINITE)));
        } else if (std::strcmp(line, "release\n") == 0) {
            std::printf("release %d\n", ReleaseMutex(mutex));
        }
        std::fflush(stdout);
    }
    CloseHandle(mutex);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "clock") == 0) {
        return clockProbe();
    }
    if (argc >= 2 && std::strcmp(argv[1], "args") == 0) {
        return argumentsProbe();
    }
    if (argc == 4 && std::strcmp(argv[1], "service") == 0) {
        return serviceProbe(argv[2], argv[3]);
    }
    if (argc == 5 && std::strcmp(argv[1], "copydata") == 0) {
        return copyDataProbe(argv[2], argv[3], argv[4]);
    }
    if (argc == 7 && std::strcmp(argv[1], "copydata") == 0) {
        return copyDataProbe(argv[2], argv[3], argv[4], argv[5], argv[6]);
    }
    if (argc == 3 && std::strcmp(argv[1], "mutex") == 0) {
        return mutexProbe(argv[2]);
    }
    std::fprintf(stderr,
                 "usage: win32_probe clock | args ... | service all|stop <exit code> | "
                 "copydata <class> <id> <text> [<title> <time-out ms>] | mutex <name>\n");
    return 2;
}
