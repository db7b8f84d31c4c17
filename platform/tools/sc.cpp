// sc: creates, configures, stops, starts and queries a service, answering as the Windows tool
// does; the service is a systemd unit (see README.md).

#include <iostream>
#include <string>
#include <vector>

#include "sc_commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int status = sc::runCommand(arguments, sc::environmentFromProcess(), std::cout, std::cerr);
    std::cout.flush();
    return status;
}
