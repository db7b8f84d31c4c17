#pragma once
// Service control manager, as a service process sees it.
//
// Here a service manager is one that speaks systemd's notify protocol: the process runs as a
// service when NOTIFY_SOCKET is set. StartServiceCtrlDispatcherW then runs the service's main
// function on its own thread and stays on the calling thread, delivering controls to the
// registered handler there. Controls arrive as signals:
//   SIGTERM -> SERVICE_CONTROL_STOP
//   SIGUSR1 -> SERVICE_CONTROL_PAUSE      (for tests)
//   SIGUSR2 -> SERVICE_CONTROL_SHUTDOWN   (for tests)
// and, as from the real service manager, only when the last reported status accepts them.
// Call the dispatcher from the main thread before other threads exist: it blocks those
// signals in the calling thread, and threads started afterwards inherit that.
// SetServiceStatus reports each state as a notify message: RUNNING as "READY=1", STOP_PENDING as
// "STOPPING=1", each with "STATUS=<state name>"; STOPPED as "STATUS=stopped" with
// "EXIT_STATUS=<code>" when the exit code is not 0. The dispatcher returns TRUE once the service
// has reported SERVICE_STOPPED and its main function has returned (or at once when that
// returns without having registered a handler). Without NOTIFY_SOCKET it
// fails at once with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, as when started from a console.

#include "win_base.h"

extern "C++" {

#define SERVICE_WIN32_OWN_PROCESS 0x00000010u
#define SERVICE_WIN32_SHARE_PROCESS 0x00000020u

#define SERVICE_STOPPED 0x00000001u
#define SERVICE_START_PENDING 0x00000002u
#define SERVICE_STOP_PENDING 0x00000003u
#define SERVICE_RUNNING 0x00000004u
#define SERVICE_CONTINUE_PENDING 0x00000005u
#define SERVICE_PAUSE_PENDING 0x00000006u
#define SERVICE_PAUSED 0x00000007u

#define SERVICE_ACCEPT_STOP 0x00000001u
#define SERVICE_ACCEPT_PAUSE_CONTINUE 0x00000002u
#define SERVICE_ACCEPT_SHUTDOWN 0x00000004u

#define SERVICE_CONTROL_STOP 0x00000001u
#define SERVICE_CONTROL_PAUSE 0x00000002u
#define SERVICE_CONTROL_CONTINUE 0x00000003u
#define SERVICE_CONTROL_INTERROGATE 0x00000004u
#define SERVICE_CONTROL_SHUTDOWN 0x00000005u

#define ERROR_SERVICE_DOES_NOT_EXIST 1060u

typedef void(WINAPI* LPSERVICE_MAIN_FUNCTIONW)(DWORD argc, LPWSTR* argv);
typedef void(WINAPI* LPHANDLER_FUNCTION)(DWORD control);

struct SERVICE_TABLE_ENTRYW {
    LPWSTR lpServiceName;
    LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};
typedef SERVICE_TABLE_ENTRYW* LPSERVICE_TABLE_ENTRYW;

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
typedef SERVICE_STATUS* LPSERVICE_STATUS;

struct SERVICE_STATUS_HANDLE__;
typedef SERVICE_STATUS_HANDLE__* SERVICE_STATUS_HANDLE;

// Runs the first service of the table (a process of its own runs one service).
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* serviceTable);
// Only while the dispatcher runs a service; the name is not compared, as for a service in a
// process of its own. Null otherwise.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR serviceName, LPHANDLER_FUNCTION handler);
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS status);

}  // extern "C++"
