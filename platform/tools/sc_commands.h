#pragma once
// The sc commands over systemd: a unit per service in the unit folder, systemctl for the rest.

#include <ostream>
#include <string>
#include <vector>

namespace sc {

struct Environment {
    std::string unitFolder;  // /etc/systemd/system (the test build: PELORIN_SC_UNIT_DIR)
    std::string systemctl;   // /usr/bin/systemctl (the test build: PELORIN_SC_SYSTEMCTL)
};

Environment environmentFromProcess();

// One command line without the program's name. The answer goes to `out`, the reason behind a
// failure to `notes`; the result is the exit status (0 on success).
int runCommand(const std::vector<std::string>& arguments, const Environment& environment,
               std::ostream& out, std::ostream& notes);

}  // namespace sc
