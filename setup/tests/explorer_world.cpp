/*
 * Builds and resets the surroundings the explorer drives the wizard in: a portal fixture answering
 * for two accounts, temporary sc and data folders, the in-process camera, and an inotify watch on
 * the data folder. The constructor sets all of this up once. reset puts it back to a start before
 * each sequence, apply sets a step's portal answers, camera and failures, and heal undoes the
 * data.bin and sc failures after the step. The explorer then reads back drawn texts gathered by
 * the text hook, saves counted from rename events, sc calls from the calls file, and new error
 * lines of output.log past a remembered offset.
 */
#include "explorer_world.h"

#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "AppSettings.h"
#include "machine.h"
#include "ofFileUtils.h"
#include "ofGraphics.h"
#include "ofKitTestControls.h"
#include "ofUtils.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace explore {

namespace {

// Registered with the portal in the constructor, beside the second account's credentials and
// rooms.
const char* const kTokenB = "Tk9secondAccountToken012345678";

// Only name and email go to the portal, in the list's own order; an empty list gives an empty JSON
// array.
json roomsJson(const std::vector<RoomResource>& rooms) {
    json out = json::array();
    for (const RoomResource& r : rooms) {
        out.push_back({{"name", r.name}, {"email", r.email}});
    }
    return out;
}

// A missing or unreadable file yields an empty string, which takeErrorLines reads as a log with no
// lines yet.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Function-local statics are built once on first call, so the returned references stay valid for
// the whole run.
const Account& accountA() {
    static const Account a{
        portal_test::kClientId,
        portal_test::kSecret,
        {{"Attic", "attic@rooms.pelorin.test"}, {"Harbour", "harbour@rooms.pelorin.test"}}};
    return a;
}

// Shares the room name Harbour with the first account under a different email; its secret is 130
// bytes.
const Account& accountB() {
    static const Account b{"second-account-client-0123456789abcdefghij",
                           std::string(130, 'b'),
                           {{"Boathouse", "boathouse@second.pelorin.test"},
                            {"Harbour", "harbour@second.pelorin.test"}}};
    return b;
}

// Not registered with the portal and holding no rooms, so accountOf returns null for it.
const Account& unknownAccount() {
    static const Account u{
        "unknown-account-client-0123456789abcdefghij", std::string(128, 'u'), {}};
    return u;
}

// Only the first and second accounts are searched, and both fields must match, so the first
// account's client ID with the second's secret gives null.
const Account* accountOf(const std::string& clientID, const std::string& secret) {
    for (const Account* a : {&accountA(), &accountB()}) {
        if (a->clientID == clientID && a->secret == secret) {
            return a;
        }
    }
    return nullptr;
}

// The first account with Harbour, the second of its rooms by name, and thresholds of 4 and 6
// minutes.
SavedSettings recordOnFile() {
    SavedSettings s;
    s.clientID = accountA().clientID;
    s.secret = accountA().secret;
    s.roomName = "Harbour";
    s.roomId = "harbour@rooms.pelorin.test";
    s.autoBookMinutes = 4;
    s.autoReleaseMinutes = 6;
    return s;
}

// Members of data.bin outside the settings record; reset writes the record on top of a copy of
// this document.
const json kMembersOnFile = {{"aa", 1}, {"zz", "kept"}};

// Its thresholds of 11 and 12 differ from recordOnFile's 4 and 6, so the two records can be told
// apart on file.
SavedSettings commandLineRecord() {
    SavedSettings s;
    s.clientID = accountB().clientID;
    s.secret = accountB().secret;
    s.roomName = "Boathouse";
    s.roomId = "boathouse@second.pelorin.test";
    s.autoBookMinutes = 11;
    s.autoReleaseMinutes = 12;
    return s;
}

// mkdtemp fills in the XXXXXX in place, so the arrays then hold the created paths, and a failure
// throws before FAKE_SC_DIR is set. Linking data/g in lets reset clear everything else in the data
// folder without touching it.
World::World() {
    portal_test::PortalFixture::Options options;
    options.noDelay = true;
    portal = std::make_unique<portal_test::PortalFixture>(options);
    portal->setRooms(roomsJson(accountA().rooms));
    portal->setAccounts({{{"client_id", accountB().clientID},
                          {"secret", accountB().secret},
                          {"token", kTokenB},
                          {"rooms", roomsJson(accountB().rooms)}}});
    char scPattern[] = "/tmp/pelorin-explore-sc-XXXXXX";
    char dataPattern[] = "/tmp/pelorin-explore-data-XXXXXX";
    if (mkdtemp(scPattern) == nullptr || mkdtemp(dataPattern) == nullptr) {
        throw std::runtime_error("cannot make the explorer's folders");
    }
    scFolder = scPattern;
    dataFolder = dataPattern;
    setenv("FAKE_SC_DIR", scPattern, 1);
    // /proc/self/exe resolves to the running test binary, so data/g is found beside it whatever
    // the working directory is.
    fs::path executableDir = fs::read_symlink("/proc/self/exe").parent_path();
    fs::create_directory_symlink(executableDir / "data" / "g", dataFolder / "g");
    ofSetDataPathRoot(dataFolder.string());
    // Non-blocking, so takeSaves can drain the queued events and stop when none are left instead
    // of waiting.
    watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 ||
        inotify_add_watch(watch, dataFolder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        throw std::runtime_error("cannot watch the data folder");
    }
    // The hook captures this and records each text with the colour current when it was drawn, so
    // the destructor must clear it first.
    ofkittest::setDrawnTextHook([this](const std::string& text, float x, float y) {
        drawn.push_back({text, x, y, ofGetColor().getHex()});
    });
}

World::~World() {
    ofkittest::setDrawnTextHook({});
    close(watch);
    // The error code overload keeps a failed removal from throwing out of the destructor.
    devicestest::machine().reset();
    unsetenv("FAKE_SC_DIR");
    std::error_code ec;
    fs::remove_all(scFolder, ec);
    fs::remove_all(dataFolder, ec);
}

// Compares with the last behaviour sent, which is null for an endpoint never set; an empty object
// differs from null, so the first call for each endpoint is always sent and later repeats are not.
void World::portalBehaviour(const std::string& endpoint, const json& behaviour) {
    if (behaviours.value(endpoint, json()) != behaviour) {
        portal->setBehaviour(endpoint, behaviour);
        behaviours[endpoint] = behaviour;
    }
}

void World::reset(Start start) {
    // Clearing the camera name makes the next apply plug a new camera instead of replugging the
    // old one.
    devicestest::machine().reset();
    camera.clear();
    cameraIn = false;
    // Removing calls makes scCalls count from zero; removing start.rc lets sc start the service
    // again.
    for (const char* name : {"calls", "start.rc"}) {
        fs::remove(scFolder / name);
    }
    // A single line is never dropped by the sc program, so every query reports STOPPED.
    std::ofstream(scFolder / "query.states") << "1\n";  // a stopped service
    for (const auto& entry : fs::directory_iterator(dataFolder)) {
        if (entry.path().filename() != "g") {
            fs::remove_all(entry.path());
        }
    }
    logOffset = 0;
    if (start != Start::firstRun) {
        json doc = kMembersOnFile;
        putSettings(doc, recordOnFile());
        std::string error;
        if (!writeSettingsFile((dataFolder / kSettingsFileName).string(), settingsText(doc),
                               error)) {
            throw std::runtime_error("cannot write data.bin: " + error);
        }
    }
    // Drains the events of this setup, including the write of data.bin, so they are not counted as
    // saves of the sequence.
    takeSaves();
}

void World::apply(const Env& env, bool atStart) {
    devices::Machine& machine = devicestest::machine();
    if (env.camera && !cameraIn) {
        if (camera.empty()) {
            camera = machine.plugCamera(devices::CameraSpec());
        } else {
            machine.plug(camera);
        }
        cameraIn = true;
    } else if (!env.camera && cameraIn) {
        machine.unplug(camera);
        cameraIn = false;
    }
    // tokenRefused answers the token request with 401, offline closes the connection, and any
    // other answer clears the behaviour back to normal.
    const bool tokenFails = env.answer == Answer::tokenRefused || env.answer == Answer::offline;
    portalBehaviour("token", env.answer == Answer::tokenRefused ? json{{"status", 401}}
                             : env.answer == Answer::offline    ? json{{"close", true}}
                                                                : json::object());
    portalBehaviour("devices", !tokenFails && env.answer == Answer::roomsFailed
                                   ? json{{"status", 500}}
                                   : json::object());
    // At the start data.bin is read before it is saved: a folder in its place would be no
    // settings at all.
    if (env.saveFails && !atStart) {
        const fs::path dataBin = dataFolder / kSettingsFileName;
        // Reset first, so a step with no data.bin on disk leaves nothing to restore from an
        // earlier one.
        hiddenBytes.reset();
        if (fs::is_regular_file(dataBin)) {
            hiddenBytes = readAll(dataBin);
            fs::remove(dataBin);
        }
        fs::create_directory(dataBin);  // no file can take its place
        dataBinHidden = true;
    }
    if (env.restartFails) {
        // The sc program exits with the number in start.rc for the start command, here 1.
        std::ofstream(scFolder / "start.rc") << 1;  // sc cannot start the service
    }
}

// Brings data.bin's bytes back with owner read and write only; when no file was there before the
// failure, none is left.
void World::heal() {
    if (dataBinHidden) {
        const fs::path dataBin = dataFolder / kSettingsFileName;
        fs::remove_all(dataBin);
        if (hiddenBytes) {
            std::ofstream(dataBin, std::ios::binary) << *hiddenBytes;
            fs::permissions(dataBin, fs::perms::owner_read | fs::perms::owner_write);
        }
        dataBinHidden = false;
    }
    fs::remove(scFolder / "start.rc");
}

// Each event is a header followed by len bytes of name, so at advances by both. Only a rename into
// data.bin counts: with one such rename and a closed write of output.log queued, the result is 1.
int World::takeSaves() {
    int saves = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = read(watch, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
                std::string(event->name) == kSettingsFileName) {
                ++saves;
            }
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return saves;
}

// One newline is written per sc invocation, so this counts calls; a missing file counts as 0.
size_t World::scCalls() const {
    std::ifstream in(scFolder / "calls");
    return size_t(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

std::vector<std::string> World::takeErrorLines() {
    const std::string log = readAll(dataFolder / "output.log");
    std::vector<std::string> lines;
    // Clamped to the log's size, so a log shorter than the offset gives no lines instead of
    // reading past its end.
    size_t at = std::min(logOffset, log.size());
    // Only complete lines are taken; a last line without its newline stays after logOffset and is
    // read by the next call.
    for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = log.substr(at, end - at);
        // "[ error ] 2026-12-15-03-40-00-123 text": the timestamp is 23 characters.
        if (line.rfind("[ error ]", 0) == 0 && line.size() > 10 + 23) {
            lines.push_back(line.substr(10 + 23));
        }
    }
    logOffset = at;
    return lines;
}

// Null when the file cannot be read or parsed; the parsed record in s is discarded and only the
// document is returned.
std::optional<json> World::onFile() const {
    std::string text, error;
    json doc;
    SavedSettings s;
    if (!readSettingsFile((dataFolder / kSettingsFileName).string(), text, error) ||
        !parseSettingsText(text, doc, s, error)) {
        return std::nullopt;
    }
    return doc;
}

}  // namespace explore
