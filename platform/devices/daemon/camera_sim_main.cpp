// camera-sim: serves one simulated machine to every process of this computer over a Unix
// socket, or, with "ctl", sends one control command to a running camera-sim.
//
//   camera-sim --socket PATH --scene FILE [--faults FILE] [--pid HEX] [--serial TEXT]
//   camera-sim --socket PATH ctl list | plug NAME | unplug NAME | scene NAME FILE |
//                                change NAME FILE | faults NAME FILE | release | hanging | quit
//
// Without --socket the path comes from PELORIN_CAMERA_SIM.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "machine.h"
#include "remote_host.h"
#include "sim_server.h"
#include "text_lines.h"

namespace {

// Atomic because the signal handler writes it while main's loop reads it.
std::atomic<bool> signalled{false};

// Only sets the flag; the serving loop sees it within one 50 ms pass and shuts down in order.
void onSignal(int) {
    signalled = true;
}

// Exit status 2 for any bad command line; main returns this value directly.
int usage() {
    std::fprintf(stderr,
                 "usage: camera-sim [--socket PATH] --scene FILE [--faults FILE] [--pid HEX] "
                 "[--serial TEXT]\n"
                 "       camera-sim [--socket PATH] ctl list|plug NAME|unplug NAME|scene NAME "
                 "FILE|change NAME FILE|faults NAME FILE|release|hanging|quit\n");
    return 2;
}

// For scene, change and faults with exactly three arguments, the file named by the third is read
// here and its path dropped, so the daemon gets the camera name plus the file's text; "scene cam0
// s.json" sends args {"scene","cam0"} and text holding the file. Other commands send empty text.
int runControl(const std::string& socket, std::vector<std::string> args) {
    std::string text;
    if (!args.empty() && (args[0] == "scene" || args[0] == "change" || args[0] == "faults") &&
        args.size() == 3) {
        std::string error;
        if (!devices::readWholeFile(args[2], &text, &error)) {
            std::fprintf(stderr, "camera-sim: %s\n", error.c_str());
            return 1;
        }
        args.pop_back();
    }
    devices::RemoteHost remote(socket);
    nlohmann::json answer = remote.request({{"op", "ctl"}, {"args", args}, {"text", text}});
    // An answer that is not an object with "ok" (nothing listening, for one) is reported as no
    // camera-sim at this path.
    if (!answer.is_object() || !answer.contains("ok")) {
        std::fprintf(stderr, "camera-sim: no camera-sim answers at %s\n", socket.c_str());
        return 1;
    }
    std::string message = answer.value("message", "");
    bool ok = answer.value("ok", false);
    // A failure always ends with a newline after a "camera-sim: " prefix; a success gets one only
    // if its message is non-empty and lacks it, so an empty success prints nothing.
    std::fprintf(ok ? stdout : stderr, "%s%s", ok ? "" : "camera-sim: ", message.c_str());
    if (!ok || (!message.empty() && message.back() != '\n')) {
        std::fputc('\n', ok ? stdout : stderr);
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socket;
    // The variable gives the default only; a later --socket replaces it.
    const char* env = std::getenv("PELORIN_CAMERA_SIM");
    if (env) {
        socket = env;
    }
    std::string sceneFile, faultsFile;
    devices::CameraSpec spec;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        // An option given as the last argument has no value, falls through to usage and fails.
        bool hasValue = i + 1 < argc;
        if (a == "--socket" && hasValue) {
            socket = argv[++i];
        } else if (a == "--scene" && hasValue) {
            sceneFile = argv[++i];
        } else if (a == "--faults" && hasValue) {
            faultsFile = argv[++i];
        } else if (a == "--pid" && hasValue) {
            long pid = 0;
            // The value is read as hex by prefixing "0x" and must lie in 0 to 0xFFFF; "--pid 1A"
            // gives 26.
            if (!devices::parseInteger(std::string("0x") + argv[++i], 0, 0xFFFF, &pid)) {
                return usage();
            }
            spec.productId = static_cast<uint16_t>(pid);
        } else if (a == "--serial" && hasValue) {
            spec.serial = argv[++i];
        } else if (a == "ctl") {
            break;
        } else {
            return usage();
        }
    }
    if (socket.empty()) {
        return usage();
    }
    // True only after the break at "ctl", since otherwise the loop runs to argc; the words after
    // "ctl" form the command, none if it was last.
    if (i < argc) {
        return runControl(socket, std::vector<std::string>(argv + i + 1, argv + argc));
    }
    if (sceneFile.empty()) {
        return usage();
    }

    devices::Scene scene;
    devices::FaultScript faults;
    std::string error;
    // A faults file is optional; without one the camera gets a default FaultScript.
    if (!devices::Scene::load(sceneFile, &scene, &error) ||
        (!faultsFile.empty() && !devices::FaultScript::load(faultsFile, &faults, &error))) {
        std::fprintf(stderr, "camera-sim: %s\n", error.c_str());
        return 1;
    }
    devices::Machine machine;
    // Serving mode plugs exactly one camera; its returned name addresses the scene and faults.
    std::string camera = machine.plugCamera(spec);
    machine.setScene(camera, scene);
    machine.setFaults(camera, faults);

    // SIGTERM and SIGINT set the flag instead of ending the process, so the server is stopped and
    // the machine reset before exit.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    devices::SimServer server(machine);
    if (!server.start(socket, &error)) {
        std::fprintf(stderr, "camera-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("camera-sim: serving %s (%s)\n", socket.c_str(), camera.c_str());
    std::fflush(stdout);
    // Scheduled unplugs happen on time even while nobody calls.
    while (!signalled && !server.quitRequested()) {
        machine.tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    server.stop();
    machine.reset();
    return 0;
}
