#include "ServiceInstall.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "child_process.h"
#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofUtils.h"

namespace {

// sc's error codes that leave the service in the state asked for.
constexpr int kServiceExists = 1073;
constexpr int kAlreadyRunning = 1056;
constexpr int kNotStarted = 1062;
// The states of an `sc query` answer.
constexpr int kStopped = 1;
constexpr int kStartPending = 2;
constexpr int kStopPending = 3;
constexpr int kRunning = 4;
// A service gets this long to stop before it is started again anyway.
constexpr int kStopWaitMs = 30000;
constexpr int kStopPollMs = 500;

// Enough for any answer of the tool; more is read and dropped.
constexpr size_t kMaxOutput = 64 * 1024;

childprocess::ChildResult runTool(const std::string& sc, std::vector<std::string> args) {
    args.insert(args.begin(), sc);
    return childprocess::runChild(args, kMaxOutput);
}

childprocess::ChildResult runSc(const std::string& sc, const std::vector<std::string>& args) {
    childprocess::ChildResult result = runTool(sc, args);
    if (!result.started) {
        ofLogError() << ofGetTimestampString() << " CANNOT START sc: " << result.error;
    }
    return result;
}

bool succeeded(const childprocess::ChildResult& result) {
    return result.started && result.exitStatus == 0;
}

bool failedWith(const childprocess::ChildResult& result, int code) {
    return result.output.find("FAILED " + std::to_string(code) + ":") != std::string::npos;
}

// The service's state as `sc query` reports it; -1 when it reports none.
int queryState(const std::string& sc) {
    childprocess::ChildResult query = runTool(sc, {"query", kServiceName});
    return succeeded(query) ? serviceState(query.output) : -1;
}

// The start right after a stop fails while the service is still stopping, so wait for it. The
// state last seen: kStopped once it has stopped, -1 when sc reports none.
int waitUntilStopped(const std::string& sc) {
    for (int waited = 0;; waited += kStopPollMs) {
        int state = queryState(sc);
        if (state < 0 || state == kStopped || waited + kStopPollMs >= kStopWaitMs) {
            return state;
        }
        ofSleepMillis(kStopPollMs);
    }
}

const char* stillIn(int state) {
    switch (state) {
        case kStartPending:
            return ": STILL STARTING";
        case kStopPending:
            return ": STILL STOPPING";
        case kRunning:
            return ": STILL RUNNING";
        default:
            return "";
    }
}

}  // namespace

int serviceState(const std::string& queryOutput) {
    size_t at = queryOutput.find("STATE");
    if (at == std::string::npos) {
        return -1;
    }
    size_t colon = queryOutput.find(':', at);
    size_t end = queryOutput.find('\n', at);
    if (colon == std::string::npos || colon > end) {
        return -1;
    }
    size_t digit = colon + 1;
    while (digit < queryOutput.size() && queryOutput[digit] == ' ') {
        ++digit;
    }
    if (digit >= queryOutput.size() ||
        !std::isdigit(static_cast<unsigned char>(queryOutput[digit]))) {
        return -1;
    }
    return std::atoi(queryOutput.c_str() + digit);
}

bool installServiceFrom(const std::string& folder) {
    const std::string program = ofFilePath::join(folder, "Pelorinsvc");
    const std::string sc = ofFilePath::join(folder, "sc");
    const std::string binPath = "\"" + program + "\"";
    ofLogNotice() << ofGetTimestampString() << " LAUNCHING SERVICE ";
    childprocess::ChildResult create =
        runSc(sc, {"create", kServiceName, "binPath=", binPath, "start=", "delayed-auto"});
    ofLogNotice() << ofGetTimestampString() << " " << create.output;
    bool found = succeeded(create);
    if (failedWith(create, kServiceExists)) {
        // A service registered from another folder would go on running that folder's program.
        childprocess::ChildResult config = runSc(sc, {"config", kServiceName, "binPath=", binPath});
        ofLogNotice() << ofGetTimestampString() << " " << config.output;
        found = succeeded(config);
        if (!found) {
            ofLogError() << ofGetTimestampString() << " CANNOT SET SERVICE PROGRAM";
        }
    }
    childprocess::ChildResult failure =
        runSc(sc, {"failure", kServiceName, "reset=", "3600", "actions=", "restart/60000"});
    ofLogNotice() << ofGetTimestampString() << " " << failure.output;
    ofLogNotice() << ofGetTimestampString() << " RESTARTING SERVICE";
    // Only a service seen stopped reads the new data.bin when it starts.
    bool stopped = failedWith(runSc(sc, {"stop", kServiceName}), kNotStarted);
    int state = stopped ? kStopped : waitUntilStopped(sc);
    if (state != kStopped) {
        ofLogError() << ofGetTimestampString() << " SERVICE NOT STOPPED" << stillIn(state);
    }
    childprocess::ChildResult start = runSc(sc, {"start", kServiceName});
    ofLogNotice() << ofGetTimestampString() << " " << start.output;
    if (state != kStopped) {
        return false;
    }
    bool started = succeeded(start);
    if (!started && failedWith(start, kAlreadyRunning)) {
        // sc gives the same answer for a service still stopping, which then stays stopped.
        state = queryState(sc);
        started = state == kRunning || state == kStartPending;
    }
    if (!started) {
        ofLogError() << ofGetTimestampString() << " SERVICE NOT STARTED"
                     << (state == kStopPending ? ": STILL STOPPING" : "");
    }
    return found && started;
}
