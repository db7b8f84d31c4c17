#pragma once
// Registers the presence service beside the wizard, sets its recovery, and restarts it, through
// the `sc` tool that lies in the same folder.

#include <string>

// The name the service is created, configured, stopped and started under.
inline constexpr char kServiceName[] = "Pelorinsvc";

// Runs the service commands for the programs in folder and logs the tool's answers; a service
// that exists already is pointed at this folder's program. False when the service could neither
// be created nor pointed at the program, was not seen stopped before the start (stopped in the
// wait, or not started at all), or could not be started: an answer that it is already running
// counts only when `sc query` then finds it running or starting.
bool installServiceFrom(const std::string& folder);

// The state number of an `sc query` answer ("STATE : 1  STOPPED" gives 1); -1 when it has none.
int serviceState(const std::string& queryOutput);
