// A recording stand-in for the sc tool, for the wizard's tests: each call appends its
// arguments to $FAKE_SC_DIR/calls (separated by the byte 0x1F, one call a line); command C
// answers $FAKE_SC_DIR/C.out and exits with the number in C.rc (default 0); query answers the
// first state of query.states, dropping it while more are left.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const char* dir = std::getenv("FAKE_SC_DIR");
    if (dir == nullptr || *dir == '\0') {
        std::cerr << "FAKE_SC_DIR not set\n";
        return 2;
    }
    const std::string folder = dir;
    {
        std::ofstream calls(folder + "/calls", std::ios::app);
        for (int i = 1; i < argc; ++i) {
            calls << (i > 1 ? "\x1f" : "") << argv[i];
        }
        calls << '\n';
    }
    const std::string command = argc > 1 ? argv[1] : "";
    std::ifstream states(folder + "/query.states");
    if (command == "query" && states) {
        std::vector<std::string> lines;
        for (std::string line; std::getline(states, line);) {
            lines.push_back(line);
        }
        states.close();
        const std::string state = lines.empty() ? "" : lines[0];
        if (lines.size() > 1) {
            std::ofstream rest(folder + "/query.states", std::ios::trunc);
            for (size_t i = 1; i < lines.size(); ++i) {
                rest << lines[i] << '\n';
            }
        }
        const char* name = state == "1"   ? "STOPPED"
                           : state == "2" ? "START_PENDING"
                           : state == "3" ? "STOP_PENDING"
                                          : "RUNNING";
        std::cout << "SERVICE_NAME: " << (argc > 2 ? argv[2] : "")
                  << "\n        TYPE               : 10  WIN32_OWN_PROCESS\n"
                  << "        STATE              : " << state << "  " << name << "\n";
    }
    std::ifstream out(folder + "/" + command + ".out", std::ios::binary);
    if (out) {
        std::cout << std::string(std::istreambuf_iterator<char>(out), {});
    }
    int rc = 0;
    std::ifstream(folder + "/" + command + ".rc") >> rc;
    return rc;
}
