// The service dispatcher over systemd's notify protocol; see win_service.h.

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "win_service.h"

namespace {

// State shared by the dispatcher thread, the service's main-function thread and any thread that
// reports status; every field is read and written under mutex.
struct Dispatcher {
    std::mutex mutex;
    bool running = false;  // between the start of the service's main function and the return
    // Set by the service thread once its main function returns; dispatchControls exits only after
    // this is true.
    bool mainReturned = false;
    // Set once SERVICE_STOPPED is reported; from then on SetServiceStatus rejects the handle and
    // deliver refuses every control.
    bool stopped = false;
    LPHANDLER_FUNCTION handler = nullptr;
    // The last reported status; its dwControlsAccepted decides which signals deliver passes on to
    // the handler.
    SERVICE_STATUS status{};
    // The eventfd that dispatchControls polls; -1 outside a dispatch, so wake does nothing then.
    int wakeFd = -1;
};

// Never destroyed: the service's threads may still report while the process exits.
Dispatcher& dispatcher() {
    static Dispatcher* instance = new Dispatcher;
    return *instance;
}

char statusToken;
// Every registration returns this same handle, the address of a private byte, which
// SetServiceStatus compares against to recognise handles it gave out.
SERVICE_STATUS_HANDLE theStatusHandle() {
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(&statusToken);
}

// Adds 1 to the eventfd counter so a poll blocked in dispatchControls returns and re-checks its
// exit condition; a failed write is only reported on stderr.
void wake(int fd) {
    uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
        std::perror("service dispatcher: wake-up");
    }
}

// Returns null for any state outside the seven listed; SetServiceStatus uses that null to reject a
// status before storing it.
const char* stateName(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "stopped";
        case SERVICE_START_PENDING:
            return "start pending";
        case SERVICE_STOP_PENDING:
            return "stop pending";
        case SERVICE_RUNNING:
            return "running";
        case SERVICE_CONTINUE_PENDING:
            return "continue pending";
        case SERVICE_PAUSE_PENDING:
            return "pause pending";
        case SERVICE_PAUSED:
            return "paused";
    }
    return nullptr;
}

// Builds the sd_notify payload; callers pass only states stateName accepts. Example:
// SERVICE_RUNNING gives "READY=1\nSTATUS=running", and SERVICE_STOPPED with
// ERROR_SERVICE_SPECIFIC_ERROR and service-specific code 3 gives "STATUS=stopped\nEXIT_STATUS=3".
std::string notifyMessage(const SERVICE_STATUS& status) {
    std::string message;
    if (status.dwCurrentState == SERVICE_RUNNING) {
        message = "READY=1\n";
    } else if (status.dwCurrentState == SERVICE_STOP_PENDING) {
        message = "STOPPING=1\n";
    }
    message += "STATUS=";
    message += stateName(status.dwCurrentState);
    if (status.dwCurrentState == SERVICE_STOPPED) {
        DWORD code = status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR
                         ? status.dwServiceSpecificExitCode
                         : status.dwWin32ExitCode;
        // A zero exit code adds nothing, so a clean stop reports only the state.
        if (code != 0) {
            message += "\nEXIT_STATUS=" + std::to_string(code);
        }
    }
    return message;
}

// Maps a signal sent to the process to the control code given to the handler and to the accept
// flag the last status must carry for that control to be delivered.
struct ControlSignal {
    int signal;
    DWORD control;
    DWORD acceptFlag;
};
// These three signals are the ones blocked and read through the signalfd; no other signal is
// dispatched.
constexpr ControlSignal kControlSignals[] = {
    {SIGTERM, SERVICE_CONTROL_STOP, SERVICE_ACCEPT_STOP},
    {SIGUSR1, SERVICE_CONTROL_PAUSE, SERVICE_ACCEPT_PAUSE_CONTINUE},
    {SIGUSR2, SERVICE_CONTROL_SHUTDOWN, SERVICE_ACCEPT_SHUTDOWN},
};

// Calls the handler on this (the dispatcher's) thread when the service accepts the control.
void deliver(int signalNumber) {
    for (const ControlSignal& entry : kControlSignals) {
        if (entry.signal != signalNumber) {
            continue;
        }
        Dispatcher& d = dispatcher();
        LPHANDLER_FUNCTION handler;
        bool accepted;
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            handler = d.handler;
            // Controls are refused after SERVICE_STOPPED or when the last status does not accept
            // them; e.g. SIGUSR1 reaches the handler only if dwControlsAccepted includes
            // SERVICE_ACCEPT_PAUSE_CONTINUE.
            accepted = !d.stopped && (d.status.dwControlsAccepted & entry.acceptFlag) != 0;
        }
        if (handler == nullptr || !accepted) {
            std::fprintf(stderr, "service dispatcher: control %u not accepted now\n",
                         static_cast<unsigned>(entry.control));
            return;
        }
        // The handler runs outside the lock, so it can call SetServiceStatus, which takes the same
        // mutex, without deadlocking.
        handler(entry.control);
    }
}

// Waits for controls until the service has stopped and its main function has returned. A
// main function that returns without having registered a handler can never report, so the
// service counts as ended then too.
void dispatchControls(int signals, int wakeUps) {
    Dispatcher& d = dispatcher();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            // Checked before each poll, so a wake-up written by SetServiceStatus or by the service
            // thread is acted on in the next pass.
            if (d.mainReturned && (d.stopped || d.handler == nullptr)) {
                return;
            }
        }
        pollfd fds[2] = {{signals, POLLIN, 0}, {wakeUps, POLLIN, 0}};
        // An infinite timeout: only a control signal or a wake-up ends the wait.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("service dispatcher: poll");
            return;
        }
        // Reading the eventfd resets its counter, so the next poll blocks again instead of
        // returning at once.
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            (void)!read(wakeUps, &count, sizeof count);
        }
        signalfd_siginfo info;
        // The signalfd is non-blocking, so this loop takes every queued signal and stops when read
        // finds none left.
        while ((fds[0].revents & POLLIN) && read(signals, &info, sizeof info) == sizeof info) {
            deliver(static_cast<int>(info.ssi_signo));
        }
    }
}

}  // namespace

// Runs only the first table entry: it checks the arguments and NOTIFY_SOCKET, blocks the control
// signals, starts the service's main function on its own thread, dispatches controls on the
// calling thread until the service has ended, then joins that thread and returns TRUE.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* serviceTable) {
    if (serviceTable == nullptr || serviceTable[0].lpServiceName == nullptr ||
        serviceTable[0].lpServiceProc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const char* notifySocket = std::getenv("NOTIFY_SOCKET");
    // Without systemd's notify socket there is nothing to report to, so this fails as a dispatcher
    // that cannot connect.
    if (notifySocket == nullptr || *notifySocket == '\0') {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    Dispatcher& d = dispatcher();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (d.running) {
            SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
            return FALSE;
        }
    }

    sigset_t controls, previous;
    sigemptyset(&controls);
    for (const ControlSignal& entry : kControlSignals) {
        sigaddset(&controls, entry.signal);
    }
    // The mask is set before the service thread is created, and that thread inherits it, so these
    // signals stay pending for the signalfd instead of taking their default action there.
    pthread_sigmask(SIG_BLOCK, &controls, &previous);
    int signals = signalfd(-1, &controls, SFD_CLOEXEC | SFD_NONBLOCK);
    int wakeUps = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Shared by every exit after the mask change: it restores the caller's mask, clears the
    // handler so registration fails again, and closes both descriptors.
    auto cleanUp = [&] {
        // Controls that came after the stop are dropped, not left to end the process later.
        signalfd_siginfo info;
        while (signals >= 0 && read(signals, &info, sizeof info) == sizeof info) {
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        {
            std::lock_guard<std::mutex> lock(d.mutex);
            d.running = false;
            d.handler = nullptr;
            d.wakeFd = -1;
        }
        if (signals >= 0) {
            close(signals);
        }
        if (wakeUps >= 0) {
            close(wakeUps);
        }
    };
    if (signals < 0 || wakeUps < 0) {
        cleanUp();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.running = true;
        d.mainReturned = false;
        d.stopped = false;
        d.handler = nullptr;
        // Reset so a later dispatch in the same process starts with no handler, no accepted
        // controls and a zeroed status.
        d.status = SERVICE_STATUS{};
        d.wakeFd = wakeUps;
    }

    // The service's main function gets the service name as its only argument.
    std::wstring name = serviceTable[0].lpServiceName;
    // Copied into a vector so argv can point at a writable, null-terminated buffer that lives
    // until the thread is joined.
    std::vector<wchar_t> argument(name.begin(), name.end());
    argument.push_back(L'\0');
    LPSERVICE_MAIN_FUNCTIONW serviceMain = serviceTable[0].lpServiceProc;
    std::thread serviceThread;
    try {
        // The lambda captures locals by reference; they stay valid because this function joins the
        // thread before returning.
        serviceThread = std::thread([&] {
            LPWSTR argv[] = {argument.data(), nullptr};
            serviceMain(1, argv);
            std::lock_guard<std::mutex> lock(d.mutex);
            d.mainReturned = true;
            wake(d.wakeFd);
        });
    } catch (const std::system_error&) {
        cleanUp();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    dispatchControls(signals, wakeUps);
    // If dispatchControls ended on a poll error, this waits for the main function to return.
    serviceThread.join();
    cleanUp();
    return TRUE;
}

// Succeeds only while a dispatch is running; the name is ignored and a later call replaces the
// handler, with the same handle returned each time.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR, LPHANDLER_FUNCTION handler) {
    if (handler == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Dispatcher& d = dispatcher();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.running) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    d.handler = handler;
    return theStatusHandle();
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS status) {
    // Checked before taking the lock, so a null status or an unknown state never changes the
    // stored status.
    if (status == nullptr || stateName(status->dwCurrentState) == nullptr) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    Dispatcher& d = dispatcher();
    std::lock_guard<std::mutex> lock(d.mutex);
    // After SERVICE_STOPPED the handle is no longer valid.
    if (statusHandle != theStatusHandle() || !d.running || d.handler == nullptr || d.stopped) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The status is stored before notifying, so deliver uses the new accepted controls even when
    // sd_notify fails.
    d.status = *status;
    int sent = sd_notify(0, notifyMessage(*status).c_str());
    // SERVICE_STOPPED is recorded even if the notify failed, so the handle goes invalid and the
    // dispatcher is woken to check whether it can exit.
    if (status->dwCurrentState == SERVICE_STOPPED) {
        d.stopped = true;
        wake(d.wakeFd);
    }
    if (sent <= 0) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
    }
    return TRUE;
}
