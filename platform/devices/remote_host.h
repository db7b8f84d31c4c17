#pragma once
// The machine of the camera-sim daemon, reached over its Unix socket. Requests go over a few
// connections kept open between calls; without a daemon the machine has no devices and every
// call fails with noMachine. While the client is subscribed to the daemon's events, it keeps the
// device and source lists, the sources' topologies and which nodes support a property set, and
// drops them on every arrival or removal.

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "device_model.h"

namespace devices {

class RemoteHost : public Host {
public:
    explicit RemoteHost(std::string socketPath);
    ~RemoteHost() override;

    std::vector<DeviceInfo> listDevices() override;
    std::vector<SourceInfo> listVideoSources() override;
    Status topology(const DeviceRef& source, std::vector<Guid>* nodeTypes) override;
    PropertyAnswer property(const DeviceRef& source, const PropertyCall& call) override;
    Status openUsb(const std::string& path, DeviceRef* device) override;
    UsbAnswer usbControl(const DeviceRef& device, const UsbSetup& setup,
                         const std::vector<uint8_t>& out) override;
    UsbAnswer usbDescriptor(const DeviceRef& device, uint8_t type, uint8_t index, uint16_t language,
                            uint32_t maxLength) override;
    Status shutDownSource(const DeviceRef& source) override;
    // Events come from a reader thread that runs from the first subscription until the host is
    // destroyed, reconnecting when the daemon goes away. As a registration with the device
    // host takes effect before it returns, subscribe returns once the daemon has confirmed the
    // subscription, or once its first try found no daemon.
    int subscribe(std::function<void(const DeviceEvent&)> listener) override;
    void unsubscribe(int subscription) override;

    // One request and its answer; null when the daemon cannot be reached or answers badly.
    nlohmann::json request(const nlohmann::json& message);
    // True once the daemon has confirmed the event connection's subscription, within `limit`
    // (for tests).
    bool waitUntilSubscribed(std::chrono::milliseconds limit);

private:
    struct Connection;
    // Lists as the daemon has them, or as kept since the last event.
    template <typename Entry>
    std::vector<Entry> cachedList(std::optional<std::vector<Entry>> RemoteHost::*cache,
                                  const char* op, Entry (*convert)(const nlohmann::json&));
    PropertyAnswer supportAnswer(const DeviceRef& source, const PropertyCall& call);
    PropertyAnswer askProperty(const DeviceRef& source, const PropertyCall& call);
    bool listsCurrentLocked() const;
    // Whether the kept entries could be used, and the events read, when a fetch began.
    struct Snapshot {
        bool current = false;
        uint64_t events = 0;
    };
    Snapshot snapshotLocked() const;
    bool mayKeepLocked(const Snapshot& before) const;
    void dropKeptLocked();
    std::unique_ptr<Connection> takeConnection();
    void giveBack(std::unique_ptr<Connection> connection);
    void readEvents();
    bool readEventLines(int fd, std::vector<std::string>* lines);

    const std::string path_;

    std::mutex poolMutex_;
    std::vector<std::unique_ptr<Connection>> idle_;

    std::mutex mutex_;
    std::condition_variable stopped_;
    std::condition_variable subscribedChanged_;
    bool stop_ = false;
    int eventFd_ = -1;
    bool subscribed_ = false;    // the daemon confirmed the event connection's subscription
    bool firstTryOver_ = false;  // the reader's first connection was confirmed or failed
    uint64_t eventCount_ = 0;    // event lines read; a list fetched across one is not kept
    std::string eventBuffer_;
    std::optional<std::vector<DeviceInfo>> devices_;
    std::optional<std::vector<SourceInfo>> sources_;
    std::map<std::pair<std::string, uint64_t>, std::vector<Guid>> topologies_;
    // Instance, plug-in, node and property set of a support question.
    using SupportKey = std::tuple<std::string, uint64_t, uint32_t, std::string>;
    std::map<SupportKey, Status> supports_;
    std::thread reader_;
    std::map<int, std::shared_ptr<std::function<void(const DeviceEvent&)>>> listeners_;
    int nextListener_ = 1;
};

}  // namespace devices
