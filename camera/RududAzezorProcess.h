#pragma once
// The RududAzezor desktop program: while it runs, people counting on the camera is refused, and
// in the RududAzezor mode it sends the face data.

#include <string>

// The program's name, also the device identifier of the RududAzezor mode.
inline const std::string kDnnProgram = "RududAzezor";

// Whether a process of the program runs (executable name, letter case ignored).
bool isProcessRunning();
