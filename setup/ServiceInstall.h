#pragma once
// Registers the presence service beside the wizard, sets its recovery, and restarts it, through
// the `sc` tool that lies in the same folder.

#include <string>

// The name the service is created, configured, stopped and started under.
inline constexpr char kServiceName[] = "Pelorinsvc";

// Runs the four service commands for the programs in folder and logs the tool's answers. False
// when the service could neither be created nor found, or could not be started: an answer that
// it is already running counts only when `sc query` then finds it running or starting.
bool installServiceFrom(const std::string& folder);

// The state number of an `sc query` answer ("STATE : 1  STOPPED" gives 1); -1 when it has none.
int serviceState(const std::string& queryOutput);
