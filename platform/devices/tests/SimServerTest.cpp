// The camera-sim server and its client, in one process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "faults.h"
#include "remote_host.h"
#include "sim_server.h"
#include "wire.h"

namespace devices {
namespace {

// Builds a one-byte get on node 3 of the camera extension set; the tests expect the byte 1 while
// the camera is plugged, and notConnected once it is unplugged.
PropertyCall systemLoadedCall() {
    PropertyCall call;
    call.node = 3;
    call.set = kCameraExtensionUnit;
    call.id = 13;
    call.flags = kPropertyGet | kPropertyTopology;
    call.outSize = 1;
    return call;
}

// Leaves id, data and outSize at PropertyCall's defaults, so only the answer's status matters; the
// tests expect setNotFound for node 2 and ok for node 3.
PropertyCall supportCall(uint32_t node) {
    PropertyCall call;
    call.node = node;
    call.set = kCameraExtensionUnit;
    call.flags = kPropertySetSupport | kPropertyTopology;
    return call;
}

// Each test gets a fresh temporary directory holding the socket path, a Machine with one camera
// plugged, and a SimServer already listening on that path.
class SimServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sim-server-XXXXXX";
        // mkdtemp fills the X's in place, so pattern names the created directory afterwards; a
        // failed ASSERT ends SetUp and the test body is skipped.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/sock";
        // The returned name is what the tests pass to unplug, plug, injectFault and setFaults.
        camera = machine.plugCamera(CameraSpec());
        std::string error;
        ASSERT_TRUE(server.start(path, &error)) << error;
    }
    void TearDown() override {
        // The server is stopped before the machine is reset; rmdir removes the directory only if
        // it is empty, and its result is not checked.
        server.stop();
        machine.reset();
        rmdir(dir.c_str());
    }
    std::string dir, path, camera;
    Machine machine;
    // Declared after machine, so it is constructed after the Machine it refers to and destroyed
    // before it.
    SimServer server{machine};
};

TEST_F(SimServerTest, ClientSeesTheMachineAndCallsItsCamera) {
    RemoteHost client(path);
    std::vector<DeviceInfo> devices = client.listDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].parentId, devices[0].instanceId);
    EXPECT_EQ(devices[1].interfaces.size(), 3u);
    std::vector<SourceInfo> sources = client.listVideoSources();
    ASSERT_EQ(sources.size(), 1u);
    // Pairs the instance id with the generation the source listing reported; after the unplug
    // below, calls on this ref answer notConnected.
    DeviceRef ref{sources[0].instanceId, sources[0].generation};
    std::vector<Guid> nodes;
    ASSERT_EQ(client.topology(ref, &nodes), Status::ok);
    EXPECT_EQ(nodes.size(), 5u);
    PropertyCall call = systemLoadedCall();
    PropertyAnswer answer = client.property(ref, call);
    EXPECT_EQ(answer.status, Status::ok);
    EXPECT_EQ(answer.data, std::vector<uint8_t>{1});
    machine.unplug(camera);
    EXPECT_EQ(client.property(ref, call).status, Status::notConnected);
    // All of it over one connection.
    EXPECT_EQ(server.acceptedConnections(), 1);
}

// A hang fault blocks the camera call inside the machine; while one connection is stuck, the
// client must open a second one for listing and control, and keep both open afterwards.
TEST_F(SimServerTest, AHangingCallHoldsOnlyItsOwnConnection) {
    RemoteHost client(path);
    std::vector<SourceInfo> sources = client.listVideoSources();
    ASSERT_EQ(sources.size(), 1u);
    DeviceRef ref{sources[0].instanceId, sources[0].generation};
    Fault hang;
    hang.kind = Fault::Kind::hang;
    hang.target = Target::any;
    machine.injectFault(camera, hang);
    std::thread caller(
        [&] { EXPECT_EQ(client.property(ref, systemLoadedCall()).status, Status::ok); });
    // Polls for up to ten seconds until the caller's call has reached the machine and hangs, since
    // the thread gives no signal of its own.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (machine.hangingCalls() == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(machine.hangingCalls(), 1);
    EXPECT_EQ(client.listDevices().size(), 2u);
    // A second accepted connection shows that listDevices did not queue behind the hanging call.
    EXPECT_EQ(server.acceptedConnections(), 2);
    // The "ctl" request with args ["hanging"] answers the hang count as text: "1\n" while the
    // caller is stuck, and "0\n" once it is released and joined.
    const nlohmann::json hanging = {{"op", "ctl"}, {"args", {"hanging"}}};
    EXPECT_EQ(client.request(hanging).value("message", ""), "1\n");
    machine.releaseHangs();
    caller.join();
    EXPECT_EQ(client.request(hanging).value("message", ""), "0\n");
    // Both connections are kept for later calls.
    machine.setFaults(camera, FaultScript());
    // Two requests run at once here, and the count stays at 2 afterwards, so both were served over
    // connections that were already open.
    std::thread other([&] { client.listDevices(); });
    EXPECT_EQ(client.property(ref, systemLoadedCall()).status, Status::ok);
    other.join();
    EXPECT_EQ(client.listVideoSources().size(), 1u);
    EXPECT_EQ(server.acceptedConnections(), 2);
}

// Once the server stops, lists come back empty instead of failing; a new server on the same path
// is then reached by the same client, so connections to the stopped server are not reused.
TEST_F(SimServerTest, ConnectionsOfADaemonThatWentAwayAreNotUsed) {
    RemoteHost client(path);
    ASSERT_EQ(client.listDevices().size(), 2u);
    server.stop();
    EXPECT_TRUE(client.listDevices().empty());
    SimServer again(machine);
    std::string error;
    ASSERT_TRUE(again.start(path, &error)) << error;
    EXPECT_EQ(client.listDevices().size(), 2u);
    again.stop();
}

// Waits until the client's event connection is subscribed: unplugs and plugs the camera until
// the client hears of it.
void waitForEvents(Machine& machine, const std::string& camera, RemoteHost& client) {
    // Shared with the listener, which may still be running an event when unsubscribe returns.
    struct Heard {
        std::mutex mutex;
        std::condition_variable changed;
        // heard is read and written only under mutex.
        bool heard = false;
    };
    // The callback captures a copy of this shared_ptr, which keeps the state alive even if an
    // event runs after waitForEvents returns.
    auto state = std::make_shared<Heard>();
    int subscription = client.subscribe([state](const DeviceEvent&) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->heard = true;
        state->changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mutex);
    // Runs at most 100 rounds of unplug, plug and a 50 ms wait, so about five seconds plus the
    // time those calls take. The lock is dropped around unplug and plug so the listener can set
    // heard while they run.
    for (int i = 0; i < 100 && !state->heard; ++i) {
        lock.unlock();
        machine.unplug(camera);
        machine.plug(camera);
        lock.lock();
        state->changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return state->heard; });
    }
    // heard is copied under the lock, and the assert comes after unsubscribe, because an ASSERT
    // failure returns at once and would skip the unsubscribe.
    const bool heard = state->heard;
    lock.unlock();
    client.unsubscribe(subscription);
    ASSERT_TRUE(heard);
}

TEST_F(SimServerTest, ListsTopologiesAndSupportAreKeptUntilAnArrivalOrRemoval) {
    RemoteHost client(path);
    ASSERT_NO_FATAL_FAILURE(waitForEvents(machine, camera, client));
    // Once the client has read the last events, listing asks the daemon no more.
    int answered = -1;
    // answered starts at -1, so the first round never matches. Each round records the count and
    // then lists; the loop ends, within 1000 rounds, on the first round whose two lists reached
    // the server no more.
    for (int i = 0; i < 1000 && server.answeredRequests() != answered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        answered = server.answeredRequests();
        ASSERT_EQ(client.listVideoSources().size(), 1u);
        ASSERT_EQ(client.listDevices().size(), 2u);
    }
    ASSERT_EQ(server.answeredRequests(), answered);
    std::vector<SourceInfo> sources = client.listVideoSources();
    ASSERT_EQ(sources.size(), 1u);
    DeviceRef ref{sources[0].instanceId, sources[0].generation};
    std::vector<Guid> nodes;
    ASSERT_EQ(client.topology(ref, &nodes), Status::ok);
    // Node 2 is the other vendor's extension unit, node 3 the camera's.
    ASSERT_EQ(client.property(ref, supportCall(2)).status, Status::setNotFound);
    ASSERT_EQ(client.property(ref, supportCall(3)).status, Status::ok);
    // Taken after the first topology and support answers; three more rounds of the same calls must
    // leave it unchanged.
    answered = server.answeredRequests();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client.listVideoSources().size(), 1u);
        EXPECT_TRUE(client.listDevices().at(0).present);
        nodes.clear();
        EXPECT_EQ(client.topology(ref, &nodes), Status::ok);
        EXPECT_EQ(nodes.size(), 5u);
        EXPECT_EQ(client.property(ref, supportCall(2)).status, Status::setNotFound);
        EXPECT_EQ(client.property(ref, supportCall(3)).status, Status::ok);
    }
    EXPECT_EQ(server.answeredRequests(), answered);
    // Other calls on the node still reach the camera.
    EXPECT_EQ(client.property(ref, systemLoadedCall()).status, Status::ok);
    // Exactly one more request: the get goes to the server, while the support queries before it
    // did not.
    EXPECT_EQ(server.answeredRequests(), answered + 1);
    // The removal is in the client's socket once unplug returns, and the next list shows it.
    machine.unplug(camera);
    EXPECT_EQ(client.topology(ref, &nodes), Status::notConnected);
    EXPECT_EQ(client.property(ref, supportCall(3)).status, Status::notConnected);
    EXPECT_TRUE(client.listVideoSources().empty());
    EXPECT_FALSE(client.listDevices().at(0).present);
    // The arrival must show in the very next list, with no polling.
    machine.plug(camera);
    EXPECT_EQ(client.listVideoSources().size(), 1u);
    EXPECT_TRUE(client.listDevices().at(0).present);
}

// Without a subscription the client keeps no lists, so each listVideoSources costs one server
// request.
TEST_F(SimServerTest, ListsAreNotKeptWithoutEvents) {
    RemoteHost client(path);
    ASSERT_EQ(client.listVideoSources().size(), 1u);
    int answered = server.answeredRequests();
    ASSERT_EQ(client.listVideoSources().size(), 1u);
    EXPECT_EQ(server.answeredRequests(), answered + 1);
}

// A subscription is in force once subscribe returns, as a registration with the device host is:
// the removal right after it is heard, and the arrival after that.
TEST_F(SimServerTest, SubscribersHearArrivalsAndRemovalsFromTheirSubscriptionOn) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DeviceEvent> events;
    RemoteHost client(path);  // its reader thread ends before the events go
    // Events are appended under mutex, since the callback runs on the client's thread, not on this
    // one.
    client.subscribe([&](const DeviceEvent& e) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
        changed.notify_all();
    });
    machine.unplug(camera);
    machine.plug(camera);
    std::unique_lock<std::mutex> lock(mutex);
    // The wait ends once the last event is an arrival; the removal sent before it must then come
    // first.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] {
        return !events.empty() && events.back().kind == EventKind::arrival;
    }));
    // rfind from position 0 matches only at the start, so this holds only when the name begins
    // with the given prefix.
    EXPECT_EQ(events[0].name.rfind("\\\\?\\USB#VID_2B93", 0), 0u);
    EXPECT_EQ(events.front().kind, EventKind::removal);
}

// With the server already stopped, subscribe must come back within five seconds.
TEST_F(SimServerTest, SubscribingWithoutADaemonDoesNotWaitForOne) {
    server.stop();
    RemoteHost client(path);
    auto start = std::chrono::steady_clock::now();
    client.subscribe([](const DeviceEvent&) {});
    // Not the bound on a daemon that never answers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(SimServerTest, BadRequestsGetAnErrorAndTheServerGoesOn) {
    // Uses a raw socket so malformed lines go out unchanged; each one must get one answer line
    // containing "error", on the same connection.
    int fd = wire::connectTo(path);
    ASSERT_GE(fd, 0);
    wire::LineReader reader(fd);
    const char* bad[] = {
        "not json",
        "[1,2]",
        "{\"op\":42}",
        "{\"op\":\"property\",\"ref\":{}}",
        "{\"op\":\"property\",\"ref\":{\"id\":\"x\",\"generation\":1},\"call\":{\"node\":0,"
        "\"set\":\"{zz}\",\"id\":0,\"flags\":1,\"data\":\"\",\"outSize\":1}}",
        "{\"op\":\"usbControl\",\"ref\":{\"id\":\"x\",\"generation\":1},\"setup\":{},\"out\":"
        "\"abc\"}",
        "{\"op\":\"explode\"}"};
    for (const char* line : bad) {
        ASSERT_TRUE(wire::writeLine(fd, line));
        std::string answer;
        ASSERT_TRUE(reader.next(&answer)) << line;
        EXPECT_NE(answer.find("\"error\""), std::string::npos) << line << " -> " << answer;
    }
    ::close(fd);
    // A new client still lists the camera, so the bad lines did not stop the server.
    RemoteHost client(path);
    EXPECT_EQ(client.listVideoSources().size(), 1u);
}

// value("ok", !c.ok) falls back to the opposite of the expected result, so an answer with no "ok"
// field fails the check either way.
TEST_F(SimServerTest, ControlCommands) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {{"list"}, "", true},
        {{"unplug", "cam0"}, "", true},
        {{"plug", "cam0"}, "", true},
        {{"unplug", "cam7"}, "", false},
        {{"scene", "cam0"}, "person a\n0 a enter 10 10\n", true},
        {{"scene", "cam0"}, "0 nobody leave\n", false},
        {{"faults", "cam0"}, "loading until 5\n", true},
        {{"faults", "cam0"}, "loading soon\n", false},
        {{"release"}, "", true},
        {{"hanging", "cam0"}, "", false},
        {{"dance"}, "", false},
        {{}, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(server.control(c.args, c.text).value("ok", !c.ok), c.ok)
            << (c.args.empty() ? "" : c.args[0]);
    }
    // cam0 was unplugged and plugged again by the cases above, so the list reports it plugged.
    EXPECT_EQ(server.control({"list"}, "").value("message", ""), "cam0 plugged\n");
    EXPECT_FALSE(server.quitRequested());
    // quitRequested turns true after quit; the fixture still stops the server in TearDown.
    server.control({"quit"}, "");
    EXPECT_TRUE(server.quitRequested());
}

TEST_F(SimServerTest, NoDaemonLooksLikeAnEmptyMachine) {
    // No server listens on this path: lists come back empty and openUsb answers noMachine, without
    // throwing or waiting.
    RemoteHost client(dir + "/nobody");
    EXPECT_TRUE(client.listDevices().empty());
    EXPECT_TRUE(client.listVideoSources().empty());
    DeviceRef ref;
    EXPECT_EQ(client.openUsb("\\\\?\\usb#x", &ref), Status::noMachine);
}

}  // namespace
}  // namespace devices
