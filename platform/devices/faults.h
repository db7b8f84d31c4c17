#pragma once
// A fault script: which calls of a simulated camera fail, answer short, answer other bytes or
// hang, when its system reports still loading, which ISP never gets ready, when it is unplugged
// (at a time, in the middle of a call, or once a call has been answered).
// The text format is described in README.md.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace devices {

// What a fault applies to: a request of the vendor protocol (the call that carries its answer
// or its data) or any call on one extension-unit control.
enum class Target {
    any,
    control,           // with `selector`
    loaded,            // system loaded (control 13)
    version,           // version block
    stream,            // stream state
    facebox,           // face boxes in the video
    setupIsp,          // ISP face read set-up
    poll,              // ready poll
    read,              // ISP face record
    sensitivity,       // face-detection sensitivity (host to device)
    deviceDescriptor,  // the USB device descriptor (WinUSB)
    stringDescriptor,  // a USB string descriptor (WinUSB)
    shutdown,          // the shut-down of the camera's media source
};

struct Fault {
    enum class Kind {
        fail,
        shortAnswer,
        hang,
        answer,
        loading,
        neverReady,
        unplugAt,
        unplugOn,
        unplugAfter
    };
    Kind kind = Kind::fail;
    Target target = Target::any;
    int selector = 0;
    int shortBytes = 0;
    int64_t hangMs = -1;  // negative: until released
    std::vector<uint8_t> answerBytes;
    int isp = -1;  // neverReady, and unplugAfter of setup-isp, poll or read: -1 all
    double from = 0;
    double until = std::numeric_limits<double>::infinity();
    int times = -1;  // negative: unlimited
};

class FaultScript {
public:
    static bool parse(const std::string& text, FaultScript* script, std::string* error);
    static bool load(const std::string& path, FaultScript* script, std::string* error);
    std::vector<Fault> faults;
};

const char* targetName(Target target);

}  // namespace devices
