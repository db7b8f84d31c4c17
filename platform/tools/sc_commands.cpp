/*
 * Carries out the sc commands on top of systemd, answering in the Windows tool's shape. runCommand
 * checks the verb and argument count, validates the service name, builds a Session and hands it to
 * create, config, failure or controlService. Each command first reads its "key= value" options,
 * then asks systemd for the unit's state through Session::query before touching any file, so a
 * systemd that cannot be asked ends the command with the RPC-unavailable answer. Files are written
 * into the unit folder, and a later systemctl failure in create or config undoes what was written.
 * Session holds the output streams and the last systemctl problem, which fail reports to notes.
 */
#include "sc_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "child_process.h"
#include "pelorin_build_settings.h"
#include "sc_answers.h"
#include "systemd_unit.h"
#include "unit_files.h"

namespace sc {

namespace {

// The most output runChild keeps from one systemctl call; query reads only four short properties.
constexpr size_t kMaxSystemctlOutput = 64 * 1024;

std::string lowercase(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char keeps tolower defined for bytes above 0x7F; only the byte's
        // case changes.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Names that are a valid unit name, a plain file name and never an option.
bool validName(const std::string& name) {
    // A leading '-' would make systemctl read the name as an option, and a leading '.' also rules
    // out "." and "..".
    if (name.empty() || name.size() > 200 || name[0] == '-' || name[0] == '.') {
        return false;
    }
    for (unsigned char c : name) {
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

std::optional<uint32_t> decimal(const std::string& text) {
    // Digits only and at most ten of them, so stoull never sees a sign or blank and cannot
    // overflow; "4294967296" passes this test and is then refused below.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    uint64_t value = std::stoull(text);
    if (value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// The "key= value" pairs after the service name, keys lower-cased without the '='; each one of
// `known`, none twice.
bool readOptions(const std::vector<std::string>& arguments, const std::set<std::string>& known,
                 std::map<std::string, std::string>& options, std::string& why) {
    // arguments[0] is the command and arguments[1] the name, so pairs start at 2;
    // {"create","svc","binPath=","/opt/a"} yields binpath -> /opt/a.
    for (size_t i = 2; i < arguments.size(); i += 2) {
        const std::string& key = arguments[i];
        // A lone "=" is refused because the key needs at least one character before the '='.
        if (key.size() < 2 || key.back() != '=') {
            why = "\"" + key + "\" is not an option of the form name=";
            return false;
        }
        if (i + 1 >= arguments.size()) {
            why = "option " + key + " has no value";
            return false;
        }
        // "BinPath=" becomes "binpath", so keys match case-insensitively.
        std::string name = lowercase(key.substr(0, key.size() - 1));
        if (known.count(name) == 0) {
            why = "option " + key + " is not supported";
            return false;
        }
        // emplace fails on a key already present, so "binPath=" and "BINPATH=" together count as
        // given twice.
        if (!options.emplace(name, arguments[i + 1]).second) {
            why = "option " + key + " given twice";
            return false;
        }
    }
    return true;
}

// The defaults stand for a stopped service with exit code 0.
struct UnitState {
    bool exists = false;
    ServiceState state = kStopped;
    unsigned exitCode = 0;
};

// One Session per command: it ties the environment and service name to the two streams, and
// lastProblem_ is overwritten by each systemctl or query call, so callers copy problem() before
// calling systemctl again.
class Session {
public:
    Session(const Environment& environment, const std::string& name, std::ostream& out,
            std::ostream& notes)
        : environment_(environment), name_(name), out_(out), notes_(notes) {}

    // Always returns 1 so callers can write `return session.fail(...)`; the reason line goes to
    // notes only when one is given.
    int fail(const std::string& operation, unsigned code, const std::string& why = {}) {
        printFailure(out_, operation, code);
        if (!why.empty()) {
            notes_ << "sc: " << why << "\n";
        }
        return 1;
    }

    int failFile(const std::string& operation, int error, const std::string& path,
                 const char* verb = "write") {
        // Permission and read-only errors answer 5; every other errno answers 1627, e.g. ENOSPC.
        unsigned code =
            error == EACCES || error == EPERM || error == EROFS ? kAccessDenied : kFunctionFailed;
        return fail(operation, code,
                    std::string("cannot ") + verb + " " + path + ": " + std::strerror(error));
    }

    // systemctl with these arguments; true when it ran and succeeded.
    bool systemctl(const std::vector<std::string>& arguments, std::string* output = nullptr) {
        // The configured systemctl path is the first word, so no search path is consulted.
        std::vector<std::string> command{environment_.systemctl};
        command.insert(command.end(), arguments.begin(), arguments.end());
        childprocess::ChildResult result = childprocess::runChild(command, kMaxSystemctlOutput);
        if (!result.started) {
            lastProblem_ = "cannot run " + environment_.systemctl + ": " + result.error;
            return false;
        }
        if (result.exitStatus != 0) {
            // The problem names the verb from the first argument together with systemctl's exit
            // status.
            lastProblem_ = "systemctl " + arguments.front() + " failed (exit status " +
                           std::to_string(result.exitStatus) + ")";
            return false;
        }
        if (output != nullptr) {
            *output = result.output;
        }
        return true;
    }

    // The service's state as systemd sees it; nullopt when systemd cannot be asked.
    std::optional<UnitState> query() {
        std::string output;
        if (!systemctl({"show", "--property=LoadState,ActiveState,SubState,Result", unit()},
                       &output)) {
            return std::nullopt;
        }
        std::map<std::string, std::string> values;
        size_t start = 0;
        while (start < output.size()) {
            size_t end = output.find('\n', start);
            // The last line may lack a newline; it is then taken to the end of the output.
            std::string line = output.substr(start, end == output.npos ? output.npos : end - start);
            size_t equals = line.find('=');
            if (equals != line.npos) {
                // Split at the first '=', so a value holding '=' is kept whole.
                values[line.substr(0, equals)] = line.substr(equals + 1);
            }
            start = end == output.npos ? output.size() : end + 1;
        }
        // operator[] inserts empty strings for missing keys, so absent properties read as empty
        // here.
        if (values["LoadState"].empty() || values["ActiveState"].empty()) {
            lastProblem_ = "systemctl show gave no unit state";
            return std::nullopt;
        }
        UnitState state;
        // Any load state other than not-found counts as an existing service.
        state.exists = values["LoadState"] != "not-found";
        const std::string& active = values["ActiveState"];
        // failed and inactive fall through and stay kStopped.
        if (active == "active" || active == "reloading") {
            state.state = kRunning;
        } else if (active == "activating" && values["SubState"] != "auto-restart") {
            // (a restart that waits out its delay after a failure is stopped, as on Windows)
            state.state = kStartPending;
        } else if (active == "deactivating") {
            state.state = kStopPending;
        }
        // Only a stopped service with a Result other than success, e.g. exit-code, reports 1067.
        if (state.state == kStopped && !values["Result"].empty() && values["Result"] != "success") {
            state.exitCode = kProcessAborted;
        }
        return state;
    }

    // Answered as the Windows tool does when its service manager cannot be opened, with the last
    // systemctl problem as the reason.
    int unreachable() {
        return fail("OpenSCManager", kRpcServerUnavailable,
                    "the service manager (systemd) cannot be reached: " + lastProblem_);
    }

    // "svc" gives "svc.service".
    std::string unit() const { return name_ + ".service"; }
    std::string path(const std::string& file) const { return environment_.unitFolder + "/" + file; }
    const std::string& problem() const { return lastProblem_; }
    std::ostream& out() { return out_; }

private:
    const Environment& environment_;
    std::string name_;
    std::ostream& out_;
    std::ostream& notes_;
    std::string lastProblem_;
};

// binPath= value: a quoted path (quotes at both ends, anything between) or a path with no blank.
// When it is refused, `code` is the answer's.
std::optional<std::string> programPath(const std::string& value, unsigned& code, std::string& why) {
    // Syntax refusals keep 87; the code becomes 123 only after checkProgramPath has passed.
    code = kInvalidParameter;
    std::string path = value;
    if (!value.empty() && value[0] == '"') {
        // A lone '"' has size 1 and is refused here.
        if (value.size() < 2 || value.back() != '"') {
            why = "binPath= has no closing quote (arguments after the program are not supported)";
            return std::nullopt;
        }
        // "\"/opt/my app/run\"" gives /opt/my app/run.
        path = value.substr(1, value.size() - 2);
    } else if (value.find(' ') != value.npos) {
        why = "binPath= with a blank must be quoted";
        return std::nullopt;
    }
    why = checkProgramPath(path);
    if (why.empty()) {
        // A name systemd would not load: Windows answers a name it cannot take with 123.
        code = kInvalidName;
        why = checkPathName(path);
    }
    if (!why.empty()) {
        return std::nullopt;
    }
    return path;
}

int create(Session& session, const std::string& name, const std::vector<std::string>& arguments) {
    const char* operation = "CreateService";
    std::map<std::string, std::string> options;
    std::string why;
    // start= is optional here, but options["start"] below inserts an empty value when it is
    // absent, which fails the check, so start= is in effect required.
    if (!readOptions(arguments, {"binpath", "start"}, options, why)) {
        return session.fail(operation, kInvalidParameter, why);
    }
    if (options.count("binpath") == 0) {
        return session.fail(operation, kInvalidParameter, "binPath= is missing");
    }
    if (lowercase(options["start"]) != "delayed-auto") {
        return session.fail(operation, kInvalidParameter, "only start= delayed-auto is supported");
    }
    unsigned refusal = 0;
    std::optional<std::string> program = programPath(options["binpath"], refusal, why);
    if (!program) {
        return session.fail(operation, refusal, why);
    }

    std::optional<UnitState> state = session.query();
    if (!state) {
        return session.unreachable();
    }
    std::string servicePath = session.path(name + ".service");
    std::string timerPath = session.path(name + ".timer");
    // The service exists when systemd knows it or its unit file is already in the folder.
    if (state->exists || access(servicePath.c_str(), F_OK) == 0) {
        return session.fail(operation, kServiceExists);
    }
    int error = createFile(servicePath, serviceUnit(name, *program));
    // EEXIST from createFile is answered like an existing service.
    if (error == EEXIST) {
        return session.fail(operation, kServiceExists);
    }
    if (error != 0) {
        return session.failFile(operation, error, servicePath);
    }
    // When the timer cannot be written, the service file is removed so no half-made service
    // remains.
    error = replaceFile(timerPath, timerUnit(name));
    if (error != 0) {
        unlink(servicePath.c_str());
        return session.failFile(operation, error, timerPath);
    }
    // enable also reloads systemd's configuration.
    if (!session.systemctl({"enable", name + ".timer"})) {
        // Copied first because the daemon-reload below overwrites lastProblem_.
        std::string problem = session.problem();
        unlink(timerPath.c_str());
        unlink(servicePath.c_str());
        // Reload so systemd drops the removed units; its own result is not checked.
        session.systemctl({"daemon-reload"});
        return session.fail(operation, kFunctionFailed, problem);
    }
    printSuccess(session.out(), operation);
    return 0;
}

// Points an existing service at another program: its unit's ExecStart and WorkingDirectory.
int config(Session& session, const std::string& name, const std::vector<std::string>& arguments) {
    const char* operation = "ChangeServiceConfig";
    std::map<std::string, std::string> options;
    std::string why;
    if (!readOptions(arguments, {"binpath"}, options, why)) {
        return session.fail(operation, kInvalidParameter, why);
    }
    if (options.count("binpath") == 0) {
        return session.fail(operation, kInvalidParameter, "binPath= is missing");
    }
    unsigned refusal = 0;
    std::optional<std::string> program = programPath(options["binpath"], refusal, why);
    if (!program) {
        return session.fail(operation, refusal, why);
    }

    std::optional<UnitState> state = session.query();
    if (!state) {
        return session.unreachable();
    }
    std::string servicePath = session.path(name + ".service");
    // The unit as it was, kept to write back if the reload fails.
    std::string before;
    int error = readUnit(servicePath, before);
    // As for create, the service exists when systemd knows it or its unit is in the folder.
    if (error == ENOENT && !state->exists) {
        return session.fail("OpenService", kServiceDoesNotExist);
    }
    // The file is missing but systemd knows the unit, so it comes from another folder and is left
    // alone.
    if (error == ENOENT) {
        return session.fail(operation, kFunctionFailed,
                            "systemd knows " + session.unit() + " from elsewhere than " +
                                servicePath + ": sc changes only the units it wrote");
    }
    if (error != 0) {
        return session.failFile(operation, error, servicePath, "read");
    }
    // Only the ExecStart and WorkingDirectory lines change; every other line is kept.
    std::optional<std::string> after = withProgram(before, *program);
    if (!after) {
        return session.fail(operation, kFunctionFailed,
                            servicePath + " has not exactly one ExecStart line");
    }
    error = replaceFile(servicePath, *after);
    if (error != 0) {
        return session.failFile(operation, error, servicePath);
    }
    if (!session.systemctl({"daemon-reload"})) {
        // systemd still has the old unit: the file says so again.
        std::string problem = session.problem();
        // The result of writing the old text back is not checked; the reload's problem is what
        // gets reported.
        replaceFile(servicePath, before);
        return session.fail(operation, kFunctionFailed, problem);
    }
    printSuccess(session.out(), operation);
    return 0;
}

// Sets the restart-on-failure drop-in for an existing service.
int failure(Session& session, const std::string& name, const std::vector<std::string>& arguments) {
    const char* operation = "ChangeServiceConfig2";
    std::map<std::string, std::string> options;
    std::string why;
    if (!readOptions(arguments, {"reset", "actions"}, options, why)) {
        return session.fail(operation, kInvalidParameter, why);
    }
    // A missing reset= or actions= reads as an empty string, which decimal refuses, so both are
    // required.
    std::optional<uint32_t> reset = decimal(options["reset"]);
    const std::string& actions = options["actions"];
    std::optional<uint32_t> delay;
    // substr(0, 8) of a shorter string is the whole string; "Restart/" matches too. reset= 86400
    // actions= restart/60000 gives 86400 seconds and a 60000 ms delay; a second action after the
    // first fails decimal.
    if (lowercase(actions.substr(0, 8)) == "restart/") {
        delay = decimal(actions.substr(8));
    }
    if (!reset || !delay) {
        return session.fail(operation, kInvalidParameter,
                            "expected reset= <seconds> actions= restart/<milliseconds>");
    }

    std::optional<UnitState> state = session.query();
    if (!state) {
        return session.unreachable();
    }
    if (!state->exists) {
        return session.fail("OpenService", kServiceDoesNotExist);
    }
    std::string folder = session.path(name + ".service.d");
    // The drop-in is written only when the folder could be made; either error is reported with the
    // drop-in's path.
    int error = makeFolder(folder);
    std::string dropIn = folder + "/recovery.conf";
    if (error == 0) {
        error = replaceFile(dropIn, recoveryDropIn(*reset, *delay));
    }
    if (error != 0) {
        return session.failFile(operation, error, dropIn);
    }
    // The drop-in stays in place even when the reload fails.
    if (!session.systemctl({"daemon-reload"})) {
        return session.fail(operation, kFunctionFailed, session.problem());
    }
    printSuccess(session.out(), operation);
    return 0;
}

// 0 when the program of the unit at unitPath is there and may be run, else the start's answer.
// A unit sc did not write is left to systemd.
unsigned checkRegisteredProgram(const std::string& unitPath, std::string& why) {
    std::string unit;
    std::optional<std::string> program;
    // An unreadable unit, or one whose ExecStart serviceUnit would not write, gives 0 and the
    // start is left to systemd.
    if (readUnit(unitPath, unit) != 0 || !(program = registeredProgram(unit))) {
        return 0;
    }
    struct stat info;
    if (stat(program->c_str(), &info) != 0) {
        int error = errno;
        why = "the service's program " + *program + ": " + std::strerror(error);
        // A missing file or a non-folder on the way answers 2; any other error, e.g. EACCES,
        // answers 5.
        return error == ENOENT || error == ENOTDIR ? kFileNotFound : kAccessDenied;
    }
    // A folder or a file without execute permission for this process answers 5.
    if (!S_ISREG(info.st_mode) || access(program->c_str(), X_OK) != 0) {
        why = "the service's program " + *program + " is not a file that may be run";
        return kAccessDenied;
    }
    return 0;
}

int controlService(Session& session, const std::string& name, const std::string& command) {
    std::optional<UnitState> state = session.query();
    if (!state) {
        return session.unreachable();
    }
    if (!state->exists) {
        // query fails under the name the Windows tool's enumeration uses.
        return session.fail(
            command == "query" ? "EnumQueryServicesStatus:OpenService" : "OpenService",
            kServiceDoesNotExist);
    }
    if (command == "query") {
        printStatus(session.out(), name, state->state, state->exitCode);
        return 0;
    }
    // The stop path prints kStopPending; the start path replaces it below.
    ServiceState next = kStopPending;
    if (command == "stop") {
        // Stopped answers 1062 and already stopping answers 1061; running or start pending may be
        // stopped.
        if (state->state == kStopped) {
            return session.fail("ControlService", kServiceNotActive);
        }
        if (state->state == kStopPending) {
            return session.fail("ControlService", kCannotAcceptControl);
        }
    } else {
        // A service still stopping counts as running, as it does for the Windows tool.
        if (state->state != kStopped) {
            return session.fail("StartService", kServiceAlreadyRunning);
        }
        // systemd would take the start and fail later; the Windows tool refuses it at once.
        std::string why;
        // The program is checked in the unit file in the folder, not in whatever unit systemd
        // loaded.
        unsigned refusal = checkRegisteredProgram(session.path(session.unit()), why);
        if (refusal != 0) {
            return session.fail("StartService", refusal, why);
        }
        next = kStartPending;
    }
    // Like the Windows tool, answer at once with the pending state; `query` follows it.
    if (!session.systemctl({command, "--no-block", session.unit()})) {
        return session.fail(command == "stop" ? "ControlService" : "StartService", kFunctionFailed,
                            session.problem());
    }
    // The printed state is the expected pending one with exit code 0, not a new query.
    printStatus(session.out(), name, next, 0);
    return 0;
}

}  // namespace

Environment environmentFromProcess() {
    const char* unitFolder = "/etc/systemd/system";
    const char* systemctl = "/usr/bin/systemctl";
#if PELORIN_TEST_HOOKS
    // The tests' unit folder and recording systemctl. Compiled out of the build to install, so
    // that whatever sets the wizard's environment cannot choose what sc runs as root.
    auto setting = [](const char* variable, const char* fallback) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset.
        return value != nullptr && *value != '\0' ? value : fallback;
    };
    unitFolder = setting("PELORIN_SC_UNIT_DIR", unitFolder);
    systemctl = setting("PELORIN_SC_SYSTEMCTL", systemctl);
#endif
    return {unitFolder, systemctl};
}

int runCommand(const std::vector<std::string>& arguments, const Environment& environment,
               std::ostream& out, std::ostream& notes) {
    std::string command = arguments.empty() ? "" : lowercase(arguments[0]);
    bool withOptions = command == "create" || command == "config" || command == "failure";
    bool control = command == "stop" || command == "start" || command == "query";
    // create, config and failure need at least a name; stop, start and query need exactly a name,
    // so "sc query" prints usage and "sc QUERY svc" runs query.
    if (!(withOptions && arguments.size() >= 2) && !(control && arguments.size() == 2)) {
        printUsage(out);
        return 1;
    }
    const std::string& name = arguments[1];
    Session session(environment, name, out, notes);
    // A refused name answers 123 under CreateService for create and OpenService for every other
    // command.
    if (!validName(name)) {
        return session.fail(command == "create" ? "CreateService" : "OpenService", kInvalidName,
                            "service names are letters, digits, '_', '-' and '.'");
    }
    if (command == "create") {
        return create(session, name, arguments);
    }
    if (command == "config") {
        return config(session, name, arguments);
    }
    if (command == "failure") {
        return failure(session, name, arguments);
    }
    // Only stop, start and query remain here.
    return controlService(session, name, command);
}

}  // namespace sc
