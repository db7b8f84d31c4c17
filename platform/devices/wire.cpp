/*
 * Converts the device-model values to and from the JSON fields of the line protocol, and moves
 * lines over Unix stream sockets. Byte buffers travel as lowercase hex strings, GUIDs as text
 * through guidText and parseGuid, and statuses by statusName. Every From function reads fields
 * with at() and get, so a missing field or a wrong type throws a json exception, while bad hex,
 * GUIDs, status names, event kinds or an oversized outSize throw std::invalid_argument. LineReader
 * keeps bytes past a newline for its next call, and writeLine loops until a partial send is
 * complete.
 */
#include "wire.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace devices {
namespace wire {

using nlohmann::json;

namespace {

// statusFrom matches names only against this list, so a Status left out of it can be written by
// statusName but never read back.
constexpr Status kStatuses[] = {Status::ok,
                                Status::notConnected,
                                Status::setNotFound,
                                Status::propertyNotFound,
                                Status::invalidParameter,
                                Status::moreData,
                                Status::generalFailure,
                                Status::noMachine};

uint32_t u32(const json& j) {
    return j.get<uint32_t>();
}

}  // namespace

// High nibble first: {0x0a, 0xff} becomes "0aff", and an empty vector becomes "".
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

std::vector<uint8_t> bytesFrom(const json& j) {
    const std::string& text = j.get_ref<const std::string&>();
    // An empty string gives an empty vector; uppercase digits are rejected by digit below, so only
    // the form hex writes is read.
    if (text.size() % 2) {
        throw std::invalid_argument("odd hex length");
    }
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        throw std::invalid_argument("bad hex digit");
    };
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // For "0aff": 0*16+0 = 0x00? No, digits '0','a' give 0*16+10 = 10, and 'f','f' give
        // 15*16+15 = 255.
        bytes[i] = static_cast<uint8_t>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
    }
    return bytes;
}

Guid guidFrom(const json& j) {
    Guid g;
    if (!parseGuid(j.get<std::string>(), &g)) {
        throw std::invalid_argument("bad guid");
    }
    return g;
}

Status statusFrom(const json& j) {
    // get<std::string> throws a json exception when the field is not a string, before any name is
    // compared.
    std::string name = j.get<std::string>();
    for (Status s : kStatuses) {
        if (name == statusName(s)) {
            return s;
        }
    }
    throw std::invalid_argument("bad status");
}

json toJson(const DeviceInfo& d) {
    json interfaces = json::array();
    for (const auto& i : d.interfaces) {
        interfaces.push_back(
            {{"class", guidText(i.classGuid)}, {"path", i.path}, {"present", i.present}});
    }
    return {{"id", d.instanceId},           {"parent", d.parentId}, {"friendly", d.friendlyName},
            {"description", d.description}, {"present", d.present}, {"interfaces", interfaces}};
}

DeviceInfo deviceFrom(const json& j) {
    DeviceInfo d;
    d.instanceId = j.at("id").get<std::string>();
    d.parentId = j.at("parent").get<std::string>();
    d.friendlyName = j.at("friendly").get<std::string>();
    d.description = j.at("description").get<std::string>();
    d.present = j.at("present").get<bool>();
    for (const auto& i : j.at("interfaces")) {
        d.interfaces.push_back({guidFrom(i.at("class")), i.at("path").get<std::string>(),
                                i.at("present").get<bool>()});
    }
    return d;
}

json toJson(const SourceInfo& s) {
    return {{"id", s.instanceId},
            {"friendly", s.friendlyName},
            {"link", s.symbolicLink},
            {"generation", s.generation}};
}

SourceInfo sourceFrom(const json& j) {
    return {j.at("id").get<std::string>(), j.at("friendly").get<std::string>(),
            j.at("link").get<std::string>(), j.at("generation").get<uint64_t>()};
}

json toJson(const DeviceRef& r) {
    return {{"id", r.instanceId}, {"generation", r.generation}};
}

DeviceRef refFrom(const json& j) {
    return {j.at("id").get<std::string>(), j.at("generation").get<uint64_t>()};
}

json toJson(const PropertyCall& c) {
    return {{"node", c.node},   {"set", guidText(c.set)}, {"id", c.id},
            {"flags", c.flags}, {"data", hex(c.data)},    {"outSize", c.outSize}};
}

PropertyCall callFrom(const json& j) {
    PropertyCall c;
    c.node = u32(j.at("node"));
    c.set = guidFrom(j.at("set"));
    c.id = u32(j.at("id"));
    c.flags = u32(j.at("flags"));
    c.data = bytesFrom(j.at("data"));
    c.outSize = u32(j.at("outSize"));
    // Caps the requested answer size at 1 << 20 = 1048576 bytes; a larger value throws instead of
    // returning a call.
    if (c.outSize > (1u << 20)) {
        throw std::invalid_argument("buffer too large");
    }
    return c;
}

json toJson(const PropertyAnswer& a) {
    return {{"status", statusName(a.status)}, {"bytes", a.bytesReturned}, {"data", hex(a.data)}};
}

PropertyAnswer propertyAnswerFrom(const json& j) {
    PropertyAnswer a;
    a.status = statusFrom(j.at("status"));
    a.bytesReturned = u32(j.at("bytes"));
    a.data = bytesFrom(j.at("data"));
    return a;
}

json toJson(const UsbSetup& s) {
    return {{"type", s.requestType},
            {"request", s.request},
            {"value", s.value},
            {"index", s.index},
            {"length", s.length}};
}

UsbSetup setupFrom(const json& j) {
    UsbSetup s;
    s.requestType = j.at("type").get<uint8_t>();
    s.request = j.at("request").get<uint8_t>();
    s.value = j.at("value").get<uint16_t>();
    s.index = j.at("index").get<uint16_t>();
    s.length = j.at("length").get<uint16_t>();
    return s;
}

json toJson(const UsbAnswer& a) {
    return {
        {"status", statusName(a.status)}, {"data", hex(a.data)}, {"transferred", a.transferred}};
}

UsbAnswer usbAnswerFrom(const json& j) {
    UsbAnswer a;
    a.status = statusFrom(j.at("status"));
    a.data = bytesFrom(j.at("data"));
    a.transferred = u32(j.at("transferred"));
    return a;
}

json toJson(const DeviceEvent& e) {
    // Any kind other than arrival is written as "removal"; eventFrom accepts only these two
    // strings.
    return {{"kind", e.kind == EventKind::arrival ? "arrival" : "removal"},
            {"class", guidText(e.classGuid)},
            {"name", e.name}};
}

DeviceEvent eventFrom(const json& j) {
    DeviceEvent e;
    std::string kind = j.at("kind").get<std::string>();
    if (kind != "arrival" && kind != "removal") {
        throw std::invalid_argument("bad event kind");
    }
    e.kind = kind == "arrival" ? EventKind::arrival : EventKind::removal;
    e.classGuid = guidFrom(j.at("class"));
    e.name = j.at("name").get<std::string>();
    return e;
}

// Returns each line without its '\n' (a '\r' before it stays in the line) and keeps any later
// bytes in buffer_ for the next call. recv is retried on EINTR; a closed peer (0) or an error
// gives false, and a partial last line stays in buffer_.
bool LineReader::next(std::string* line) {
    while (true) {
        size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            *line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return true;
        }
        // Checked only before each recv, so buffer_ can reach kMaxLine plus one 8192-byte chunk
        // before a line with no newline is refused.
        if (buffer_.size() > kMaxLine) {
            return false;
        }
        char chunk[8192];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

bool writeLine(int fd, const std::string& line) {
    // The caller's line must hold no '\n' of its own, or the peer reads it as two lines.
    std::string data = line + "\n";
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error, returned here as false,
        // instead of raising SIGPIPE in the process.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

int connectTo(const std::string& path) {
    sockaddr_un address{};
    // sun_path must also hold the terminating NUL copied below, so the path must be strictly
    // shorter than the array.
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // On failure the socket is closed here, so callers get -1 and hold no descriptor.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace wire
}  // namespace devices
