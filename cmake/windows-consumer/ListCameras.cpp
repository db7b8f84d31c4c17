// A Windows program of the kind zazuvive.dll serves: its own static C++ runtime, the DLL through
// its import library. scripts/build-windows.sh links it to show that the two runtimes do not
// clash; nothing runs it here.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZazuVivePeopleCountAPI.h"

int main() {
    try {
        ZazuVivePeopleCountAPI api(false);
        std::vector<std::string> devices = api.getDevices();
        std::printf("%zu camera(s)\n", devices.size());
        for (const std::string& device : devices)
            std::printf("%s\n", device.c_str());
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
