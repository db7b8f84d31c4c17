/*
 * Serves a Machine to clients over a Unix stream socket, one JSON line per request and one JSON
 * line per answer. start binds the socket and launches an accept thread. That thread gives each
 * client a Connection and a serving thread, which parses requests and lets handle dispatch them to
 * the machine. A machine subscription broadcasts each device event as an {"event": ...} line to
 * subscribed connections, holding connectionsMutex_ and then each connection's writeMutex. stop
 * wakes the accept loop through a pipe, shuts client sockets, releases hanging machine calls and
 * joins every thread; a quit command only raises a flag for the owner to poll.
 */
#include "sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim_camera.h"
#include "wire.h"

namespace devices {

using nlohmann::json;

// The machine is held by reference and must outlive the server, because stop, run from the
// destructor, unsubscribes from it.
SimServer::SimServer(Machine& machine) : machine_(machine) {}

// Stops the server so that no thread is left running against a destroyed object; stop returns at
// once if start never succeeded.
SimServer::~SimServer() {
    stop();
}

bool SimServer::start(const std::string& path, std::string* error) {
    sockaddr_un address{};
    // sun_path must hold the path plus its terminating NUL, so a path of exactly sizeof sun_path
    // bytes is refused too.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        *error = "socket path empty or too long: " + path;
        return false;
    }
    // A socket file nobody listens on is left over from an earlier run.
    int probe = wire::connectTo(path);
    // A successful connect means a live server owns the path, so it is left alone; only a path
    // nobody answers on is unlinked.
    if (probe >= 0) {
        ::close(probe);
        *error = "another camera-sim serves " + path;
        return false;
    }
    ::unlink(path.c_str());
    address.sun_family = AF_UNIX;
    // Copies the terminating NUL as well; the size check above guarantees it fits.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The short-circuit stops at the first step that fails, so errno in the message belongs to
    // that step.
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        *error = "cannot listen on " + path + ": " + std::strerror(errno);
        // Closing here leaves listenFd_ at -1 after a failed start, so a later stop does nothing.
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
        }
        return false;
    }
    // The read end is polled next to the listening socket; stop writes one byte to the write end
    // to break the accept loop out of its endless poll.
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    path_ = path;
    // The callback may run on whichever thread raises the machine event; it builds the line once
    // and writes it under each connection's writeMutex, so it never interleaves with an answer
    // line.
    subscription_ = machine_.subscribe([this](const DeviceEvent& event) {
        std::string line = json({{"event", wire::toJson(event)}}).dump();
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto& c : connections_) {
            std::lock_guard<std::mutex> write(c->writeMutex);
            // done is read under writeMutex, the same lock serve holds when it sets done, so no
            // event is written once the serving thread has finished.
            if (c->subscribed && !c->done) {
                wire::writeLine(c->fd, line);
            }
        }
    });
    // Started last, once the socket, the pipe and the subscription it relies on are in place.
    acceptThread_ = std::thread(&SimServer::acceptLoop, this);
    return true;
}

void SimServer::stop() {
    // exchange both marks stopping and reports whether an earlier call already did, so teardown
    // runs at most once; a server that never started has no socket to close.
    if (listenFd_ < 0 || stopping_.exchange(true)) {
        return;
    }
    machine_.unsubscribe(subscription_);
    char wake = 0;
    // Retried only on EINTR; the byte makes poll return with the pipe readable, which ends the
    // loop.
    while (::write(wakeFds_[1], &wake, 1) < 0 && errno == EINTR) {
    }
    // Joined before the listening socket is closed, so no accept can race with the close or add a
    // connection afterwards.
    acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    ::close(wakeFds_[0]);
    ::close(wakeFds_[1]);
    ::unlink(path_.c_str());
    {
        // Shutting both directions makes each serving thread's blocked read return end of input,
        // so its loop ends; the descriptors stay open until their threads are joined.
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto& c : connections_) {
            ::shutdown(c->fd, SHUT_RDWR);
        }
    }
    // A serving thread stuck in a hanging machine call would not notice the shutdown, so hangs are
    // released before the joins below.
    machine_.releaseHangs();
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        // Swapped out under the lock and joined outside it, so the lock is not held while waiting
        // on threads.
        all.swap(connections_);
    }
    // Each descriptor is closed only after its thread is joined, so no thread uses a closed or
    // reused descriptor.
    for (auto& c : all) {
        c->thread.join();
        ::close(c->fd);
    }
}

// Runs on the accept thread before each accept. It moves finished connections out under the lock,
// then joins and closes them outside it, so broadcasts are not blocked by a join.
void SimServer::reapFinished() {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            // done is the last thing serve sets, so the join below returns promptly.
            if ((*it)->done) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) {
        c->thread.join();
        ::close(c->fd);
    }
}

// The poll has no time-out. Only a wake byte, a poll error other than EINTR, or an accept error
// other than the three retried ones ends the loop.
void SimServer::acceptLoop() {
    while (!stopping_) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        int ready = ::poll(p, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A readable wake pipe ends the loop even when a connection is also pending.
        if (ready < 0 || p[1].revents != 0) {
            break;
        }
        // Connections that ended since the last one came in.
        reapFinished();
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) {
                continue;
            }
            break;
        }
        // A client that stops reading must not hold up the events of the others for long.
        timeval sendLimit{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        // The raw pointer stays valid after the move into the list, which owns the Connection
        // until stop or reapFinished removes it.
        Connection* raw = c.get();
        // Held until the thread is stored, so stop cannot swap the list and join this entry before
        // its thread is assigned.
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        // Checked again under the lock: stop may have begun after poll returned, and a connection
        // added now would miss stop's shutdown pass.
        if (stopping_) {
            ::close(fd);
            break;
        }
        connections_.push_back(std::move(c));
        ++accepted_;
        raw->thread = std::thread(&SimServer::serve, this, raw);
    }
}

// Answers one line at a time until the client closes, the socket is shut down or a write fails;
// bad JSON and exceptions from handle become error answers and do not end the connection.
void SimServer::serve(Connection* c) {
    wire::LineReader reader(c->fd);
    std::string line;
    while (reader.next(&line)) {
        // The non-throwing parse returns a discarded value on bad input, which is answered like
        // any non-object.
        json request = json::parse(line, nullptr, false);
        json answer;
        if (request.is_discarded() || !request.is_object()) {
            answer = {{"error", "not a JSON object"}};
        } else {
            try {
                // at() and get() throw on missing or mistyped fields, so a request without "op"
                // gets a bad request answer.
                answer = handle(request, c);
            } catch (const std::exception& e) {
                answer = {{"error", std::string("bad request: ") + e.what()}};
            }
        }
        ++answered_;  // before the answer goes, so that a client that has it sees the count
        bool written;
        {
            std::lock_guard<std::mutex> write(c->writeMutex);
            written = wire::writeLine(c->fd, answer.dump());
        }
        // Only now: the daemon shuts every connection once it sees the quit.
        if (c->quitAfterAnswer) {
            // The owner reads this flag through quitRequested.
            quit_ = true;
        }
        // A failed write means the client can no longer be reached, so nothing more is read from
        // it.
        if (!written) {
            break;
        }
    }
    // Set under the write mutex, so a broadcast already writing finishes first and later ones skip
    // this connection; reapFinished collects it before the next accept.
    std::lock_guard<std::mutex> write(c->writeMutex);
    c->done = true;
}

// Dispatches on r["op"]. An unknown op gets an error answer, while missing or malformed fields
// throw to serve.
json SimServer::handle(const json& r, Connection* c) {
    const std::string op = r.at("op").get<std::string>();
    if (op == "devices") {
        json list = json::array();
        for (const auto& d : machine_.listDevices()) {
            list.push_back(wire::toJson(d));
        }
        return {{"devices", list}};
    }
    if (op == "sources") {
        json list = json::array();
        for (const auto& s : machine_.listVideoSources()) {
            list.push_back(wire::toJson(s));
        }
        return {{"sources", list}};
    }
    if (op == "topology") {
        std::vector<Guid> nodes;
        // The node list is sent whatever the status is.
        Status s = machine_.topology(wire::refFrom(r.at("ref")), &nodes);
        json list = json::array();
        for (const auto& n : nodes) {
            list.push_back(guidText(n));
        }
        return {{"status", statusName(s)}, {"nodes", list}};
    }
    if (op == "property") {
        return wire::toJson(
            machine_.property(wire::refFrom(r.at("ref")), wire::callFrom(r.at("call"))));
    }
    if (op == "shutDownSource") {
        return {{"status", statusName(machine_.shutDownSource(wire::refFrom(r.at("ref"))))}};
    }
    if (op == "openUsb") {
        DeviceRef ref;
        Status s = machine_.openUsb(r.at("path").get<std::string>(), &ref);
        return {{"status", statusName(s)}, {"ref", wire::toJson(ref)}};
    }
    if (op == "usbControl") {
        return wire::toJson(machine_.usbControl(wire::refFrom(r.at("ref")),
                                                wire::setupFrom(r.at("setup")),
                                                wire::bytesFrom(r.at("out"))));
    }
    if (op == "usbDescriptor") {
        return wire::toJson(
            machine_.usbDescriptor(wire::refFrom(r.at("ref")), r.at("type").get<uint8_t>(),
                                   r.at("index").get<uint8_t>(), r.at("language").get<uint16_t>(),
                                   std::min<uint32_t>(r.at("max").get<uint32_t>(), 4096)));
    }
    if (op == "subscribe") {
        // Set under the same mutex the broadcast callback reads it under.
        std::lock_guard<std::mutex> write(c->writeMutex);
        c->subscribed = true;
        return {{"subscribed", true}};  // events follow
    }
    if (op == "ctl") {
        std::vector<std::string> args = r.at("args").get<std::vector<std::string>>();
        std::string text = r.contains("text") ? r.at("text").get<std::string>() : std::string();
        // A quit over the socket is only recorded on the connection; serve raises quit_ after the
        // answer has been written.
        return answerControl(args, text, &c->quitAfterAnswer);
    }
    return {{"error", "unknown op " + op}};
}

// The in-process path to the same commands; here quit_ is raised at once, since there is no answer
// to send first.
json SimServer::control(const std::vector<std::string>& args, const std::string& text) {
    bool quit = false;
    json answer = answerControl(args, text, &quit);
    if (quit) {
        quit_ = true;
    }
    return answer;
}

// Every answer carries ok and message; a known command with the wrong argument count falls through
// to the usage message.
json SimServer::answerControl(const std::vector<std::string>& args, const std::string& text,
                              bool* quit) {
    auto fail = [](const std::string& message) {
        return json{{"ok", false}, {"message", message}};
    };
    auto done = [](const std::string& message) { return json{{"ok", true}, {"message", message}}; };
    if (args.empty()) {
        return fail("no command");
    }
    const std::string& command = args[0];
    if (command == "list") {
        std::string out;
        for (const auto& name : machine_.names()) {
            out += name + (machine_.isPlugged(name) ? " plugged\n" : " unplugged\n");
        }
        return done(out);
    }
    if ((command == "plug" || command == "unplug") && args.size() == 2) {
        // plug and unplug return false for a name the machine does not know, which becomes a
        // failure answer.
        bool known = command == "plug" ? machine_.plug(args[1]) : machine_.unplug(args[1]);
        return known ? done(command + " " + args[1] + "\n") : fail("no device " + args[1]);
    }
    if ((command == "scene" || command == "change" || command == "faults") && args.size() == 2) {
        std::string error;
        bool known;
        if (command == "scene" || command == "change") {
            Scene scene;
            // The file text is parsed before the camera is looked up, so a bad file is reported
            // even for an unknown name.
            if (!Scene::parse(text, &scene, &error)) {
                return fail(error);
            }
            // A change goes on from the scene under way, in its time and with its face slots.
            known = command == "scene" ? machine_.setScene(args[1], scene)
                                       : machine_.changeScene(args[1], scene);
        } else {
            FaultScript faults;
            if (!FaultScript::parse(text, &faults, &error)) {
                return fail(error);
            }
            known = machine_.setFaults(args[1], faults);
        }
        return known ? done(command + " set\n") : fail("no camera " + args[1]);
    }
    if (command == "release" && args.size() == 1) {
        machine_.releaseHangs();
        return done("released\n");
    }
    if (command == "hanging" && args.size() == 1) {
        return done(std::to_string(machine_.hangingCalls()) + "\n");
    }
    if (command == "quit" && args.size() == 1) {
        *quit = true;
        return done("quitting\n");
    }
    return fail(
        "unknown command; use list, plug NAME, unplug NAME, scene NAME FILE, change NAME FILE, "
        "faults NAME FILE, release, hanging or quit");
}

}  // namespace devices
