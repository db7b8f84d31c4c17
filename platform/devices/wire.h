#pragma once
// The camera-sim daemon's protocol: one JSON object per line over a Unix stream socket. A
// request line gets one answer line, except "subscribe", which gets {"subscribed":true} and then
// event lines until either side closes. A connection carries any number of requests.

#include <nlohmann/json.hpp>
#include <string>

#include "device_model.h"

namespace devices {
namespace wire {

inline constexpr size_t kMaxLine = 4 << 20;

nlohmann::json toJson(const DeviceInfo& d);
nlohmann::json toJson(const SourceInfo& s);
nlohmann::json toJson(const DeviceRef& r);
nlohmann::json toJson(const PropertyCall& c);
nlohmann::json toJson(const PropertyAnswer& a);
nlohmann::json toJson(const UsbSetup& s);
nlohmann::json toJson(const UsbAnswer& a);
nlohmann::json toJson(const DeviceEvent& e);

// Each throws nlohmann::json::exception (or std::invalid_argument) on malformed input.
DeviceInfo deviceFrom(const nlohmann::json& j);
SourceInfo sourceFrom(const nlohmann::json& j);
DeviceRef refFrom(const nlohmann::json& j);
PropertyCall callFrom(const nlohmann::json& j);
PropertyAnswer propertyAnswerFrom(const nlohmann::json& j);
UsbSetup setupFrom(const nlohmann::json& j);
UsbAnswer usbAnswerFrom(const nlohmann::json& j);
DeviceEvent eventFrom(const nlohmann::json& j);
Guid guidFrom(const nlohmann::json& j);
Status statusFrom(const nlohmann::json& j);
std::string hex(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> bytesFrom(const nlohmann::json& j);

// Buffered line reading from a socket; false at end of stream, on an error or an overlong line.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    bool next(std::string* line);
    // Whether bytes past the last line returned are waiting in the buffer.
    bool buffered() const { return !buffer_.empty(); }

private:
    int fd_;
    std::string buffer_;
};
bool writeLine(int fd, const std::string& line);
// A connected stream socket to `path`, or -1.
int connectTo(const std::string& path);

}  // namespace wire
}  // namespace devices
