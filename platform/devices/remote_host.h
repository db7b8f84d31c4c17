#pragma once
// The machine of the camera-sim daemon, reached over its Unix socket. Every call is one
// connection; without a daemon the machine has no devices and every call fails with noMachine.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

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
    // destroyed, reconnecting when the daemon goes away.
    int subscribe(std::function<void(const DeviceEvent&)> listener) override;
    void unsubscribe(int subscription) override;

    // One request and its answer; null when the daemon cannot be reached or answers badly.
    nlohmann::json request(const nlohmann::json& message);

private:
    void readEvents();

    const std::string path_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    int eventFd_ = -1;
    std::thread reader_;
    std::map<int, std::shared_ptr<std::function<void(const DeviceEvent&)>>> listeners_;
    int nextListener_ = 1;
};

}  // namespace devices
