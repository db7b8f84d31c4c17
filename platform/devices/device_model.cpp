#include "device_model.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "machine.h"
#include "pelorin_build_settings.h"
#include "remote_host.h"

namespace devices {

// data4 is compared as its 8 raw bytes, the other fields by value.
bool operator==(const Guid& a, const Guid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, 8) == 0;
}

// The text is 38 characters plus the terminator, hence 40 bytes; %x gives lower-case digits.
std::string guidText(const Guid& g) {
    char b[40];
    std::snprintf(b, sizeof b, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.data1,
                  g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return b;
}

// Only the exact braced 38-character form is accepted, with hex digits of either case and dashes
// at body positions 8, 13, 18 and 23.
bool parseGuid(const std::string& text, Guid* guid) {
    if (text.size() != 38 || text[0] != '{' || text[37] != '}') {
        return false;
    }
    unsigned v[11];
    int used = 0;
    std::string body = text.substr(1, 36);
    for (size_t i = 0; i < body.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Checking each character first keeps out what %x would otherwise take, such as leading
        // spaces, signs or a "0x" prefix.
        if (dash ? body[i] != '-' : !std::isxdigit(static_cast<unsigned char>(body[i]))) {
            return false;
        }
    }
    // %n adds no count to sscanf's result; used must be 36, so the whole body was consumed.
    if (std::sscanf(body.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%n", &v[0], &v[1], &v[2],
                    &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &used) != 11 ||
        used != 36) {
        return false;
    }
    guid->data1 = v[0];
    guid->data2 = static_cast<uint16_t>(v[1]);
    guid->data3 = static_cast<uint16_t>(v[2]);
    for (int i = 0; i < 8; ++i) {
        guid->data4[i] = static_cast<uint8_t>(v[3 + i]);
    }
    return true;
}

const char* statusName(Status status) {
    switch (status) {
        case Status::ok:
            return "ok";
        case Status::notConnected:
            return "not-connected";
        case Status::setNotFound:
            return "set-not-found";
        case Status::propertyNotFound:
            return "property-not-found";
        case Status::invalidParameter:
            return "invalid-parameter";
        case Status::moreData:
            return "more-data";
        case Status::generalFailure:
            return "general-failure";
        case Status::noMachine:
            return "no-machine";
    }
    // Reached only for a value outside the named enumerators.
    return "?";
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative
        // values.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Only A to Z change, whatever the locale; other bytes pass through unchanged.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

double environmentClockScale() {
#if PELORIN_TEST_HOOKS
    const char* value = std::getenv("WIN32_STANDIN_CLOCK");
    if (!value || !*value) {
        return 1.0;
    }
    char* end = nullptr;
    double scale = std::strtod(value, &end);
    // Unset, empty, unparseable, non-positive, NaN and over 1e6 all give 1. strtod stops at a
    // comma, so "2,500" yields 2 and its offset is not read here.
    if (end == value || !(scale > 0) || scale > 1e6) {
        return 1.0;
    }
    return scale;
#else
    return 1.0;  // the variable is the test build's, as the Windows stand-in's clock reads it
#endif
}

namespace {

uint64_t monotonicClock() {
    // Read once at the first call; with scale 2 each real second reads as 2000 ms.
    static const double scale = environmentClockScale();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    double ms = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
    return static_cast<uint64_t>(ms * scale);
}

std::atomic<ClockFunction> clockFunction{&monotonicClock};

std::mutex hostMutex;
Host* chosenHost = nullptr;

// Created with new and never deleted, so it outlives static destruction.
Machine& localMachine() {
    // Lives as long as the process: stand-ins may still call it while statics go away.
    static Machine* machine = new Machine();
    return *machine;
}

}  // namespace

void setClock(ClockFunction milliseconds) {
    // Passing null restores the scaled monotonic clock.
    clockFunction = milliseconds ? milliseconds : &monotonicClock;
}

uint64_t clockMilliseconds() {
    return clockFunction.load()();
}

Host& host() {
    std::lock_guard<std::mutex> lock(hostMutex);
    // Only the first call chooses; a later change to the variable is ignored.
    if (!chosenHost) {
        const char* socket = std::getenv("PELORIN_CAMERA_SIM");
        if (socket && *socket) {
            static RemoteHost* remote = new RemoteHost(socket);
            chosenHost = remote;
        } else {
            chosenHost = &localMachine();
        }
    }
    return *chosenHost;
}

}  // namespace devices

namespace devicestest {

// Replaces any host chosen before, the daemon included; later host() calls return this machine.
devices::Machine& machine() {
    std::lock_guard<std::mutex> lock(devices::hostMutex);
    devices::chosenHost = &devices::localMachine();
    return devices::localMachine();
}

bool eventsReachThisProcess(std::chrono::milliseconds limit) {
    auto* remote = dynamic_cast<devices::RemoteHost*>(&devices::host());
    // True at once for the in-process host; for the daemon, waits up to limit for the event
    // subscription.
    return remote == nullptr || remote->waitUntilSubscribed(limit);
}

}  // namespace devicestest
