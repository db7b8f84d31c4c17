#pragma once
// The service host: hands the service table to the dispatcher, reports the service's states and
// runs the application object on a worker thread until the kit's loop ends.

#include "windows.h"

// The program's entry point (arguments ignored): 0 once the service has stopped, else the
// dispatcher's error (1063 when not started by a service manager).
int wmain(int argc, wchar_t** argv);

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv);
void WINAPI ServiceCtrlHandler(DWORD control);
DWORD WINAPI ServiceWorkerThread(LPVOID parameter);
