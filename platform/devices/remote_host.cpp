/*
 * Implements the Host interface against the daemon by sending each call as one JSON line on a
 * pooled Unix-socket connection and turning the answer back into statuses and records, with
 * noMachine when the daemon cannot be reached or answers badly. A reader thread, started by the
 * first subscribe, holds a separate event connection, passes each parsed event to the listeners
 * and reconnects every 200 ms after losing it. Lists, topologies and support answers are kept
 * under mutex_ and dropped on every chunk read from the event connection. A fetch is stored only
 * if the subscription was confirmed when it began and no event arrived while it ran.
 */
#include "remote_host.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "wire.h"

namespace devices {

using nlohmann::json;

namespace {

// Idle connections kept for the next requests; more are opened while calls run at the same time
// (a hanging call holds its own) and closed again when they are done.
constexpr size_t kIdleConnections = 4;

// Support answers kept between events: a few nodes of a few cameras, whatever a caller asks.
constexpr size_t kKeptSupportAnswers = 64;

// True when something waits to be read on `fd`, or the other side has closed it.
bool readable(int fd) {
    // A zero timeout makes the poll return at once; any reported event, including hangup or error,
    // counts, and a failed poll (-1) also reads as readable, so the caller discards the
    // connection.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

}  // namespace

// Owns the socket and closes it on destruction; copying is deleted so only one owner ever closes
// the descriptor, and the reader keeps partial lines read from it.
struct RemoteHost::Connection {
    explicit Connection(int f) : fd(f), reader(f) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int fd;
    wire::LineReader reader;
};

RemoteHost::RemoteHost(std::string socketPath) : path_(std::move(socketPath)) {}

// stop_ is set under mutex_ so the reader sees it at its next check; shutting down the event
// socket wakes its blocking poll, and the notify cuts its 200 ms retry wait short, so the join
// does not wait out a timeout.
RemoteHost::~RemoteHost() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        if (eventFd_ >= 0) {
            ::shutdown(eventFd_, SHUT_RDWR);
        }
    }
    stopped_.notify_all();
    if (reader_.joinable()) {
        reader_.join();
    }
}

// Takes the newest idle connection; one that reads as readable was closed by the daemon or holds
// stray data, so it is destroyed (closing its socket) and the next is tried; with the pool empty a
// new connection is opened, nullptr if that fails.
std::unique_ptr<RemoteHost::Connection> RemoteHost::takeConnection() {
    for (;;) {
        std::unique_ptr<Connection> c;
        {
            std::lock_guard<std::mutex> lock(poolMutex_);
            if (idle_.empty()) {
                break;
            }
            c = std::move(idle_.back());
            idle_.pop_back();
        }
        // An idle connection has nothing to read unless the daemon closed it (it went away).
        if (!readable(c->fd)) {
            return c;
        }
    }
    int fd = wire::connectTo(path_);
    return fd < 0 ? nullptr : std::make_unique<Connection>(fd);
}

void RemoteHost::giveBack(std::unique_ptr<Connection> connection) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    // A connection beyond the fourth idle one is not kept: the unique_ptr goes out of scope here
    // and closes its socket.
    if (idle_.size() < kIdleConnections) {
        idle_.push_back(std::move(connection));
    }
}

// A connection is given back only after a clean exchange; on a failed write or read, or a bad
// answer, it is destroyed at the end of the scope, so a broken stream never reaches the pool.
json RemoteHost::request(const json& message) {
    std::unique_ptr<Connection> c = takeConnection();
    if (!c) {
        return nullptr;
    }
    json answer;
    std::string line;
    if (wire::writeLine(c->fd, message.dump()) && c->reader.next(&line)) {
        // Parsing without exceptions yields a discarded value for malformed text instead of
        // throwing.
        answer = json::parse(line, nullptr, false);
        if (answer.is_discarded() || !answer.is_object()) {
            answer = nullptr;
        } else if (!c->reader.buffered()) {
            giveBack(std::move(c));  // one answer a request: anything more is out of step
        }
    }
    return answer;
}

// Caller must hold mutex_; clearing the optionals means the next list call asks the daemon.
void RemoteHost::dropKeptLocked() {
    devices_.reset();
    sources_.reset();
    topologies_.clear();
    supports_.clear();
}

// Kept lists hold while the daemon's events reach us and none waits unread: a change that
// another process has made and seen confirmed has its event in our socket already.
bool RemoteHost::listsCurrentLocked() const {
    return subscribed_ && eventFd_ >= 0 && !readable(eventFd_);
}

// Taken under mutex_ before a fetch and passed to mayKeepLocked after it, so the lock need not be
// held while the request runs.
RemoteHost::Snapshot RemoteHost::snapshotLocked() const {
    return {listsCurrentLocked(), eventCount_};
}

// What was fetched after `before` may be kept unless an event came in meanwhile.
bool RemoteHost::mayKeepLocked(const Snapshot& before) const {
    // Example: a fetch begins with events 7; an event arrives meanwhile, making eventCount_ 8, so
    // the result is returned but not stored; a lost subscription likewise turns subscribed_ false
    // and blocks storing.
    return before.current && subscribed_ && eventCount_ == before.events;
}

// The pointer-to-member picks devices_ or sources_; mutex_ is released during the request so the
// reader can take it and record events meanwhile.
template <typename Entry>
std::vector<Entry> RemoteHost::cachedList(std::optional<std::vector<Entry>> RemoteHost::*cache,
                                          const char* op, Entry (*convert)(const json&)) {
    Snapshot before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before = snapshotLocked();
        if (before.current && this->*cache) {
            return *(this->*cache);
        }
    }
    json answer = request({{"op", op}});
    std::vector<Entry> result;
    try {
        // An unreachable daemon gives an empty list, which is not stored, so the next call asks
        // again.
        if (!answer.is_object()) {
            return result;
        }
        // The daemon's answer carries the list under the same key as the op, e.g. "devices".
        for (const auto& entry : answer.at(op)) {
            result.push_back(convert(entry));
        }
    } catch (const std::exception&) {
        return {};  // a malformed answer lists nothing
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (mayKeepLocked(before)) {
        this->*cache = result;
    }
    return result;
}

std::vector<DeviceInfo> RemoteHost::listDevices() {
    return cachedList<DeviceInfo>(&RemoteHost::devices_, "devices", wire::deviceFrom);
}

std::vector<SourceInfo> RemoteHost::listVideoSources() {
    return cachedList<SourceInfo>(&RemoteHost::sources_, "sources", wire::sourceFrom);
}

Status RemoteHost::topology(const DeviceRef& source, std::vector<Guid>* nodeTypes) {
    // Keyed by instance and generation, so a device plugged in again under a new generation gets
    // its own entry.
    const auto key = std::make_pair(source.instanceId, source.generation);
    Snapshot before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before = snapshotLocked();
        auto kept = topologies_.find(key);
        if (before.current && kept != topologies_.end()) {
            *nodeTypes = kept->second;
            return Status::ok;
        }
    }
    json a = request({{"op", "topology"}, {"ref", wire::toJson(source)}});
    Status s;
    try {
        // On a non-object answer nodeTypes is left as the caller passed it.
        if (!a.is_object()) {
            return Status::noMachine;
        }
        s = wire::statusFrom(a.at("status"));
        nodeTypes->clear();
        for (const auto& n : a.at("nodes")) {
            nodeTypes->push_back(wire::guidFrom(n));
        }
    } catch (const std::exception&) {
        return Status::noMachine;
    }
    // A plug-in's topology does not change; a source that went away answers from the daemon.
    std::lock_guard<std::mutex> lock(mutex_);
    // Only ok answers are kept; failures are asked again on each call.
    if (s == Status::ok && mayKeepLocked(before)) {
        topologies_[key] = *nodeTypes;
    }
    return s;
}

PropertyAnswer RemoteHost::property(const DeviceRef& source, const PropertyCall& call) {
    // Only calls carrying the support flag go through the kept answers; every other property call
    // reaches the daemon.
    if (call.flags & kPropertySetSupport) {
        return supportAnswer(source, call);
    }
    return askProperty(source, call);
}

// Whether a node supports a property set is fixed by the plug-in's topology, and kept with it.
PropertyAnswer RemoteHost::supportAnswer(const DeviceRef& source, const PropertyCall& call) {
    const SupportKey key{source.instanceId, source.generation, call.node, guidText(call.set)};
    Snapshot before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        before = snapshotLocked();
        auto kept = supports_.find(key);
        if (before.current && kept != supports_.end()) {
            PropertyAnswer answer;
            answer.status = kept->second;
            return answer;
        }
    }
    PropertyAnswer answer = askProperty(source, call);
    // Only these three statuses are kept; others such as noMachine are asked again on the next
    // call.
    bool fixed = answer.status == Status::ok || answer.status == Status::setNotFound ||
                 answer.status == Status::propertyNotFound;
    std::lock_guard<std::mutex> lock(mutex_);
    // Just the status is stored, so an answer that returned bytes is not kept; at 64 entries
    // storing stops until the next event clears the map.
    if (fixed && answer.bytesReturned == 0 && mayKeepLocked(before) &&
        supports_.size() < kKeptSupportAnswers) {
        supports_[key] = answer.status;
    }
    return answer;
}

// Starts from noMachine so an unreachable daemon or a non-object answer reports it; a failed
// conversion resets the answer to defaults with that status.
PropertyAnswer RemoteHost::askProperty(const DeviceRef& source, const PropertyCall& call) {
    json a =
        request({{"op", "property"}, {"ref", wire::toJson(source)}, {"call", wire::toJson(call)}});
    PropertyAnswer answer;
    answer.status = Status::noMachine;
    try {
        if (a.is_object()) {
            answer = wire::propertyAnswerFrom(a);
        }
    } catch (const std::exception&) {
        answer = PropertyAnswer();
        answer.status = Status::noMachine;
    }
    return answer;
}

// Never kept: each shut-down reaches the daemon.
Status RemoteHost::shutDownSource(const DeviceRef& source) {
    json a = request({{"op", "shutDownSource"}, {"ref", wire::toJson(source)}});
    try {
        return a.is_object() ? wire::statusFrom(a.at("status")) : Status::noMachine;
    } catch (const std::exception&) {
        return Status::noMachine;
    }
}

Status RemoteHost::openUsb(const std::string& path, DeviceRef* device) {
    json a = request({{"op", "openUsb"}, {"path", path}});
    try {
        if (!a.is_object()) {
            return Status::noMachine;
        }
        Status s = wire::statusFrom(a.at("status"));
        // device is written only on ok; on any other status the caller's reference is left as it
        // was.
        if (s == Status::ok) {
            *device = wire::refFrom(a.at("ref"));
        }
        return s;
    } catch (const std::exception&) {
        return Status::noMachine;
    }
}

UsbAnswer RemoteHost::usbControl(const DeviceRef& device, const UsbSetup& setup,
                                 const std::vector<uint8_t>& out) {
    // The out bytes travel as hex text; USB answers are never kept.
    json a = request({{"op", "usbControl"},
                      {"ref", wire::toJson(device)},
                      {"setup", wire::toJson(setup)},
                      {"out", wire::hex(out)}});
    UsbAnswer answer;
    answer.status = Status::noMachine;
    try {
        if (a.is_object()) {
            answer = wire::usbAnswerFrom(a);
        }
    } catch (const std::exception&) {
        answer = UsbAnswer();
        answer.status = Status::noMachine;
    }
    return answer;
}

UsbAnswer RemoteHost::usbDescriptor(const DeviceRef& device, uint8_t type, uint8_t index,
                                    uint16_t language, uint32_t maxLength) {
    json a = request({{"op", "usbDescriptor"},
                      {"ref", wire::toJson(device)},
                      {"type", type},
                      {"index", index},
                      {"language", language},
                      {"max", maxLength}});
    UsbAnswer answer;
    answer.status = Status::noMachine;
    try {
        if (a.is_object()) {
            answer = wire::usbAnswerFrom(a);
        }
    } catch (const std::exception&) {
        answer = UsbAnswer();
        answer.status = Status::noMachine;
    }
    return answer;
}

bool RemoteHost::waitUntilSubscribed(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // False when `limit` passes first; subscribed_ can turn false again later if the event
    // connection is lost.
    return subscribedChanged_.wait_for(lock, limit, [this] { return subscribed_; });
}

int RemoteHost::subscribe(std::function<void(const DeviceEvent&)> listener) {
    std::unique_lock<std::mutex> lock(mutex_);
    int id = nextListener_++;
    // Stored behind a shared_ptr so the reader can hold a copy while calling it, even after
    // unsubscribe erases the entry.
    listeners_[id] = std::make_shared<std::function<void(const DeviceEvent&)>>(std::move(listener));
    if (!reader_.joinable()) {
        reader_ = std::thread(&RemoteHost::readEvents, this);
    }
    // Bounded, should a daemon that accepted never answer.
    subscribedChanged_.wait_for(lock, std::chrono::seconds(5),
                                [this] { return firstTryOver_ || stop_; });
    return id;
}

// An unknown id is ignored; a listener the reader already copied for the event being delivered may
// still be called once.
void RemoteHost::unsubscribe(int subscription) {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.erase(subscription);
}

// Reads what the event connection has; every read drops the kept lists, under the lock that
// listing takes, so that no list outlives an event that has come in. False at the end.
bool RemoteHost::readEventLines(int fd, std::vector<std::string>* lines) {
    pollfd p{fd, POLLIN, 0};
    // Blocks with no timeout until data, hangup or the destructor's shutdown; interrupted polls
    // are retried.
    while (::poll(&p, 1, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // The lock is taken only once data is ready, so the blocking wait never holds mutex_ against
    // list calls.
    std::lock_guard<std::mutex> lock(mutex_);
    char chunk[8192];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    // MSG_DONTWAIT keeps recv from blocking under the lock; nothing to read yields true with no
    // lines, and the caller polls again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    // Zero means the daemon closed the connection; any other failure also ends it.
    if (n <= 0) {
        return false;
    }
    // Counted per chunk, before lines are split, so even a partial line or the confirmation
    // invalidates anything fetched meanwhile.
    ++eventCount_;
    dropKeptLocked();
    eventBuffer_.append(chunk, static_cast<size_t>(n));
    size_t end;
    while ((end = eventBuffer_.find('\n')) != std::string::npos) {
        std::string line = eventBuffer_.substr(0, end);
        eventBuffer_.erase(0, end + 1);
        // Compared as exact text; the confirmation sets both flags and wakes subscribe and
        // waitUntilSubscribed.
        if (line == R"({"subscribed":true})") {  // the daemon's confirmation, as it writes it
            subscribed_ = true;
            firstTryOver_ = true;
            subscribedChanged_.notify_all();
        } else {
            lines->push_back(std::move(line));
        }
    }
    // An unterminated remainder longer than kMaxLine ends the connection, and the loop reconnects.
    return eventBuffer_.size() <= wire::kMaxLine;
}

void RemoteHost::readEvents() {
    while (true) {
        int fd = wire::connectTo(path_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) {
                if (fd >= 0) {
                    ::close(fd);
                }
                return;
            }
            // Published under mutex_ so the destructor can shut this socket down; a failed connect
            // stores -1.
            eventFd_ = fd;
        }
        std::vector<std::string> lines;
        // When the connect or the subscribe write fails, control falls through to the retry path,
        // which still sets firstTryOver_ so the first subscribe returns.
        if (fd >= 0 && wire::writeLine(fd, json({{"op", "subscribe"}}).dump())) {
            while (readEventLines(fd, &lines)) {
                for (const std::string& line : lines) {
                    DeviceEvent event;
                    try {
                        // Lines that do not parse or lack an "event" member are skipped.
                        event = wire::eventFrom(json::parse(line).at("event"));
                    } catch (const std::exception&) {
                        continue;
                    }
                    // Listeners are copied under mutex_ and called without it, so a callback can
                    // call the host's own methods without deadlocking.
                    std::vector<std::shared_ptr<std::function<void(const DeviceEvent&)>>> listeners;
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        for (auto& l : listeners_) {
                            listeners.push_back(l.second);
                        }
                    }
                    for (auto& l : listeners) {
                        (*l)(event);
                    }
                }
                lines.clear();
            }
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (fd >= 0) {
            ::close(fd);
            eventFd_ = -1;
        }
        // With subscribed_ false nothing is kept until the next connection is confirmed, and the
        // cleared buffer stops a partial line of the old connection from joining the new one.
        subscribed_ = false;
        firstTryOver_ = true;
        subscribedChanged_.notify_all();
        eventBuffer_.clear();
        dropKeptLocked();
        // The daemon is not there (yet): try again shortly.
        if (stopped_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) {
            return;
        }
    }
}

}  // namespace devices
