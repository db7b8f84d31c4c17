#pragma once
// What sc prints, in the shape of the Windows tool's answers.

#include <ostream>
#include <string>

namespace sc {

// Windows error codes sc answers with.
enum ErrorCode : unsigned {
    kFileNotFound = 2,
    kAccessDenied = 5,
    kInvalidParameter = 87,
    kInvalidName = 123,
    kServiceAlreadyRunning = 1056,
    kServiceDoesNotExist = 1060,
    kCannotAcceptControl = 1061,
    kServiceNotActive = 1062,
    kProcessAborted = 1067,
    kServiceExists = 1073,
    kFunctionFailed = 1627,
    kRpcServerUnavailable = 1722,
};

// The state numbers of a service status.
enum ServiceState : unsigned {
    kStopped = 1,
    kStartPending = 2,
    kStopPending = 3,
    kRunning = 4,
};

// "[SC] <operation> FAILED <code>:" and the system's text for the code.
void printFailure(std::ostream& out, const std::string& operation, unsigned code);
void printSuccess(std::ostream& out, const std::string& operation);
void printStatus(std::ostream& out, const std::string& name, ServiceState state, unsigned exitCode);
void printUsage(std::ostream& out);

}  // namespace sc
