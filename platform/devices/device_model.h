#pragma once
// What the Windows stand-ins see of the hardware: devices with instance identifiers, parents,
// names and interfaces, video-capture sources with their topology, property calls on a node,
// USB transfers, and hot-plug events. One Host serves the process: the in-process machine of
// the tests, or the camera-sim daemon's shared machine (PELORIN_CAMERA_SIM), or no machine.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devices {

// The layout of a Windows GUID, so that the stand-ins can copy it.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
bool operator==(const Guid& a, const Guid& b);
inline bool operator!=(const Guid& a, const Guid& b) {
    return !(a == b);
}
// "{65e8773d-8f56-11d0-a3b9-00a0c9223196}": lower case, with braces.
std::string guidText(const Guid& guid);
bool parseGuid(const std::string& text, Guid* guid);

inline constexpr Guid kCategoryCapture = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr Guid kCategoryVideo = {
    0x6994AD05, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr Guid kCategoryVideoCamera = {
    0xE5323777, 0xF976, 0x4F5B, {0x9B, 0x55, 0xB9, 0x46, 0x99, 0xC4, 0x6E, 0x44}};
inline constexpr Guid kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
inline constexpr Guid kNodeTypeDevSpecific = {
    0x941C7AC0, 0xC559, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};
// The simulated camera's extension unit; also its WinUSB interface class.
inline constexpr Guid kCameraExtensionUnit = {
    0x6131BC65, 0x3AE8, 0x4ABB, {0xA0, 0x27, 0x72, 0x97, 0x7A, 0x0C, 0x9E, 0xFC}};
// Node types of the simulated topologies other than the extension units. They stand for the
// camera terminal, processing unit and streaming output; nobody looks them up.
inline constexpr Guid kNodeTypeCameraTerminal = {
    0x5e1b0c01, 0x7a1f, 0x4d6e, {0x9b, 0x10, 0x70, 0x65, 0x6c, 0x6f, 0x72, 0x01}};
inline constexpr Guid kNodeTypeProcessing = {
    0x5e1b0c01, 0x7a1f, 0x4d6e, {0x9b, 0x10, 0x70, 0x65, 0x6c, 0x6f, 0x72, 0x02}};
inline constexpr Guid kNodeTypeStreaming = {
    0x5e1b0c01, 0x7a1f, 0x4d6e, {0x9b, 0x10, 0x70, 0x65, 0x6c, 0x6f, 0x72, 0x03}};
// A second vendor extension unit in the camera's topology, before the camera's own.
inline constexpr Guid kOtherExtensionUnit = {
    0x5e1b0c01, 0x7a1f, 0x4d6e, {0x9b, 0x10, 0x70, 0x65, 0x6c, 0x6f, 0x72, 0x10}};

// Outcome of a call into the hardware; the stand-ins turn it into the Windows code.
enum class Status {
    ok,
    notConnected,      // the device is gone (unplugged)
    setNotFound,       // the node does not support the property set
    propertyNotFound,  // no such control, or not in this direction
    invalidParameter,  // wrong size for a SET
    moreData,          // GET buffer smaller than the control
    generalFailure,    // the device refused the request
    noMachine,         // the daemon cannot be reached
};
const char* statusName(Status status);

struct InterfaceInfo {
    Guid classGuid;
    std::string path;  // "\\?\usb#vid_2b93&pid_0002&mi_00#6&...#{guid}\global"
    bool present = false;
};

struct DeviceInfo {
    std::string instanceId;  // "USB\VID_2B93&PID_0002&MI_00\6&..."
    std::string parentId;    // empty for a device without parent
    std::string friendlyName;
    std::string description;
    bool present = false;
    std::vector<InterfaceInfo> interfaces;
};

// A present device that Media Foundation lists as a video-capture source.
struct SourceInfo {
    std::string instanceId;
    std::string friendlyName;
    std::string symbolicLink;
    uint64_t generation = 0;  // changes with every plug-in of the device
};

// Names one plug-in of a device; calls for an earlier plug-in fail with notConnected.
struct DeviceRef {
    std::string instanceId;
    uint64_t generation = 0;
};

// Property request flags (the Kernel Streaming values).
enum : uint32_t {
    kPropertyGet = 0x00000001,
    kPropertySet = 0x00000002,
    kPropertySetSupport = 0x00000100,
    kPropertyTopology = 0x10000000,
};

struct PropertyCall {
    uint32_t node = 0;
    Guid set{};
    uint32_t id = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> data;  // the bytes of a SET
    uint32_t outSize = 0;       // the buffer size of a GET
};

struct PropertyAnswer {
    Status status = Status::generalFailure;
    uint32_t bytesReturned = 0;
    std::vector<uint8_t> data;  // a GET's bytes (bytesReturned of them)
};

struct UsbSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

struct UsbAnswer {
    Status status = Status::generalFailure;
    std::vector<uint8_t> data;  // device-to-host bytes
    uint32_t transferred = 0;
};

enum class EventKind { arrival, removal };

// A device-interface arrival or removal, as the system broadcasts it. The name is the
// interface path in the broadcast's letter case (instance identifier in capitals).
struct DeviceEvent {
    EventKind kind = EventKind::arrival;
    Guid classGuid{};
    std::string name;
};

class Host {
public:
    virtual ~Host() = default;
    // Every device the system knows, present or removed, in the order they were added.
    virtual std::vector<DeviceInfo> listDevices() = 0;
    // The present video-capture sources, in order.
    virtual std::vector<SourceInfo> listVideoSources() = 0;
    // The node types of a source's topology; fails with notConnected once it is gone.
    virtual Status topology(const DeviceRef& source, std::vector<Guid>* nodeTypes) = 0;
    virtual PropertyAnswer property(const DeviceRef& source, const PropertyCall& call) = 0;
    // The device behind a present interface path (letter case ignored), for USB transfers.
    virtual Status openUsb(const std::string& path, DeviceRef* device) = 0;
    virtual UsbAnswer usbControl(const DeviceRef& device, const UsbSetup& setup,
                                 const std::vector<uint8_t>& out) = 0;
    virtual UsbAnswer usbDescriptor(const DeviceRef& device, uint8_t type, uint8_t index,
                                    uint16_t language, uint32_t maxLength) = 0;
    // The shut-down of a source's media source; blocks while the camera holds it up.
    virtual Status shutDownSource(const DeviceRef& source) = 0;
    // Events reach the listener on a thread of the host's choosing, one at a time.
    virtual int subscribe(std::function<void(const DeviceEvent&)> listener) = 0;
    virtual void unsubscribe(int subscription) = 0;
};

// The host this process sees: the in-process machine once a test has asked for it, else the
// daemon named by PELORIN_CAMERA_SIM, else an empty machine.
Host& host();

// Milliseconds of the stand-in clock that scene and fault times follow. The Windows stand-in
// installs its GetTickCount64; without it, CLOCK_MONOTONIC scaled as WIN32_STANDIN_CLOCK says.
using ClockFunction = uint64_t (*)();
void setClock(ClockFunction milliseconds);
uint64_t clockMilliseconds();
// The scale factor of WIN32_STANDIN_CLOCK ("<scale>[,<offset ms>]"), 1 when unset or invalid and
// in the build to install.
double environmentClockScale();

// Case-insensitive (ASCII) comparison of paths and identifiers.
bool equalsIgnoringCase(const std::string& a, const std::string& b);
std::string lowerCase(std::string text);
std::string upperCase(std::string text);

}  // namespace devices
