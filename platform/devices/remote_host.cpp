#include "remote_host.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "wire.h"

namespace devices {

using nlohmann::json;

RemoteHost::RemoteHost(std::string socketPath) : path_(std::move(socketPath)) {}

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

json RemoteHost::request(const json& message) {
    int fd = wire::connectTo(path_);
    if (fd < 0) {
        return nullptr;
    }
    json answer;
    wire::LineReader reader(fd);
    std::string line;
    if (wire::writeLine(fd, message.dump()) && reader.next(&line)) {
        answer = json::parse(line, nullptr, false);
        if (answer.is_discarded() || !answer.is_object()) {
            answer = nullptr;
        }
    }
    ::close(fd);
    return answer;
}

namespace {

// The entries under `key` of an answer; a malformed answer lists nothing.
template <typename Entry, typename Convert>
std::vector<Entry> entriesOf(const json& answer, const char* key, Convert convert) {
    std::vector<Entry> result;
    try {
        if (answer.is_object()) {
            for (const auto& entry : answer.at(key)) {
                result.push_back(convert(entry));
            }
        }
    } catch (const std::exception&) {
        result.clear();
    }
    return result;
}

}  // namespace

std::vector<DeviceInfo> RemoteHost::listDevices() {
    return entriesOf<DeviceInfo>(request({{"op", "devices"}}), "devices", wire::deviceFrom);
}

std::vector<SourceInfo> RemoteHost::listVideoSources() {
    return entriesOf<SourceInfo>(request({{"op", "sources"}}), "sources", wire::sourceFrom);
}

Status RemoteHost::topology(const DeviceRef& source, std::vector<Guid>* nodeTypes) {
    json a = request({{"op", "topology"}, {"ref", wire::toJson(source)}});
    try {
        if (!a.is_object()) {
            return Status::noMachine;
        }
        Status s = wire::statusFrom(a.at("status"));
        nodeTypes->clear();
        for (const auto& n : a.at("nodes")) {
            nodeTypes->push_back(wire::guidFrom(n));
        }
        return s;
    } catch (const std::exception&) {
        return Status::noMachine;
    }
}

PropertyAnswer RemoteHost::property(const DeviceRef& source, const PropertyCall& call) {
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

int RemoteHost::subscribe(std::function<void(const DeviceEvent&)> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    int id = nextListener_++;
    listeners_[id] = std::make_shared<std::function<void(const DeviceEvent&)>>(std::move(listener));
    if (!reader_.joinable()) {
        reader_ = std::thread(&RemoteHost::readEvents, this);
    }
    return id;
}

void RemoteHost::unsubscribe(int subscription) {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.erase(subscription);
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
            eventFd_ = fd;
        }
        if (fd >= 0 && wire::writeLine(fd, json({{"op", "subscribe"}}).dump())) {
            wire::LineReader reader(fd);
            std::string line;
            while (reader.next(&line)) {
                json j = json::parse(line, nullptr, false);
                DeviceEvent event;
                try {
                    event = wire::eventFrom(j.at("event"));
                } catch (const std::exception&) {
                    continue;
                }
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
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (fd >= 0) {
            ::close(fd);
            eventFd_ = -1;
        }
        // The daemon is not there (yet): try again shortly.
        if (stopped_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) {
            return;
        }
    }
}

}  // namespace devices
