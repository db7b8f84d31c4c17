/*
 * Writes the service tool's answers in the layout of the Windows sc tool: a failure banner with
 * its code and message, a success banner, a status block and the usage text. Error codes map to
 * fixed message texts and states map to their names. A code or state without a case gives an empty
 * string.
 */
#include "sc_answers.h"

#include <cstdio>

namespace sc {

namespace {

const char* errorText(unsigned code) {
    switch (code) {
        case kFileNotFound:
            return "The system cannot find the file specified.";
        case kAccessDenied:
            return "Access is denied.";
        case kInvalidParameter:
            return "The parameter is incorrect.";
        case kInvalidName:
            return "The filename, directory name, or volume label syntax is incorrect.";
        case kServiceAlreadyRunning:
            return "An instance of the service is already running.";
        case kServiceDoesNotExist:
            return "The specified service does not exist as an installed service.";
        case kCannotAcceptControl:
            return "The service cannot accept control messages at this time.";
        case kServiceNotActive:
            return "The service has not been started.";
        case kServiceExists:
            return "The specified service already exists.";
        case kFunctionFailed:
            return "Function failed during execution.";
        case kRpcServerUnavailable:
            return "The RPC server is unavailable.";
        default:
            // An unknown code prints an empty message between the blank lines of printFailure.
            return "";
    }
}

const char* stateName(ServiceState state) {
    switch (state) {
        case kStopped:
            return "STOPPED";
        case kStartPending:
            return "START_PENDING";
        case kStopPending:
            return "STOP_PENDING";
        case kRunning:
            return "RUNNING";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

}  // namespace

void printFailure(std::ostream& out, const std::string& operation, unsigned code) {
    // E.g. operation "StartService" prints "[SC] StartService FAILED <code>:", a blank line, the
    // message and another blank line.
    out << "[SC] " << operation << " FAILED " << code << ":\n\n" << errorText(code) << "\n\n";
}

void printSuccess(std::ostream& out, const std::string& operation) {
    out << "[SC] " << operation << " SUCCESS\n";
}

void printStatus(std::ostream& out, const std::string& name, ServiceState state,
                 unsigned exitCode) {
    char hex[16];
    // "0x" plus at most eight hex digits for a 32-bit unsigned fits in 16 bytes; e.g. 1066 becomes
    // 0x42a.
    std::snprintf(hex, sizeof hex, "0x%x", exitCode);
    // The service accepts only the stop control, and only while it runs.
    const char* controls = state == kRunning ? "(STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)"
                                             : "(NOT_STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)";
    // STATE shows the enumerator's number and then its name, and WIN32_EXIT_CODE shows the code in
    // decimal and then in hex. The other lines never change.
    out << "\nSERVICE_NAME: " << name << "\n"
        << "        TYPE               : 10  WIN32_OWN_PROCESS\n"
        << "        STATE              : " << unsigned{state} << "  " << stateName(state) << "\n"
        << "                                " << controls << "\n"
        << "        WIN32_EXIT_CODE    : " << exitCode << "  (" << hex << ")\n"
        << "        SERVICE_EXIT_CODE  : 0  (0x0)\n"
        << "        CHECKPOINT         : 0x0\n"
        << "        WAIT_HINT          : 0x0\n";
}

void printUsage(std::ostream& out) {
    out << "USAGE:\n"
           "        sc create <service> binPath= <program> start= delayed-auto\n"
           "        sc config <service> binPath= <program>\n"
           "        sc failure <service> reset= <seconds> actions= restart/<milliseconds>\n"
           "        sc stop <service>\n"
           "        sc start <service>\n"
           "        sc query <service>\n";
}

}  // namespace sc
