/*
 * Simulates a machine that USB gadgets plug into. It builds device records, interface paths and
 * node lists for cameras, webcams and plain USB devices, tracks which are present, and sends
 * arrival and removal events to subscribers. Callers name a device by a DeviceRef holding its
 * instance id and the generation it had when seen; each replug issues a new generation, so older
 * refs get notConnected. Calls run tick first, then reach a camera's firmware through a Port that
 * can hang, unplug during the call or unplug after it answers.
 */
#include "machine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "sim_camera.h"

namespace devices {

namespace {

// One node of a source's topology. Property calls index this list by node number and match unit
// against the call's property set.
struct NodeSpec {
    Guid type;
    bool hasUnit;
    Guid unit;
};

std::string hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

// "USB\VID_2B93&PID_0002&MI_00\6&1A2B3C4&0&0000" -> "\\?\usb#vid_2b93&...#{guid}\global"
std::string interfacePath(const std::string& instanceId, const Guid& guid, bool reference,
                          bool upper) {
    // Backslashes become '#' and the id is lower-cased; the "\global" suffix is added only when
    // reference is set, and upper then upper-cases the whole path.
    std::string id = instanceId;
    std::replace(id.begin(), id.end(), '\\', '#');
    std::string path =
        "\\\\?\\" + lowerCase(id) + "#" + guidText(guid) + (reference ? "\\global" : "");
    return upper ? upperCase(path) : path;
}

// Unlike interfacePath, this always upper-cases the instance id, so event names can differ in case
// from the interface paths of the same device.
std::string broadcastName(const std::string& instanceId, const Guid& guid, bool reference) {
    std::string id = instanceId;
    std::replace(id.begin(), id.end(), '\\', '#');
    return "\\\\?\\" + upperCase(id) + "#" + guidText(guid) + (reference ? "\\global" : "");
}

// Builds an instance suffix from an xor-and-multiply hash over the serial's bytes, keeping the low
// 28 bits, followed by the function number as four hex digits; function 2 ends in "&0002". The
// same serial always gives the same suffix.
std::string functionInstance(const std::string& serial, int function) {
    uint32_t h = 2166136261u;
    for (char c : serial) {
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    char b[32];
    std::snprintf(b, sizeof b, "6&%X&0&%04X", h & 0x0FFFFFFF, function);
    return b;
}

// Shared by every Machine in the process and starting at 1, so no two plug-ins get the same
// generation.
uint64_t nextGeneration() {
    static std::atomic<uint64_t> counter{1};
    return counter++;
}

}  // namespace

// One plugged thing: its device records with the parent first, and the indexes of its video and
// WinUSB devices in that list, or -1. firmware and camera are set only for simulated cameras,
// where both point at one SimCamera. present, generation and unplugRequested are atomic because
// Ports read them without mutex_.
struct Machine::Gadget {
    std::string name;
    std::vector<DeviceInfo> devices;
    int videoDevice = -1;
    std::string sourceLink;
    std::vector<NodeSpec> nodes;
    int usbDevice = -1;  // whose interfaces CreateFileW may open for WinUSB
    std::shared_ptr<Firmware> firmware;
    std::shared_ptr<SimCamera> camera;
    std::atomic<bool> present{true};
    std::atomic<uint64_t> generation{0};
    std::atomic<bool> unplugRequested{false};
    std::vector<std::pair<Guid, std::string>> broadcastNames;  // per interface, in order
};

// The MachinePort that one firmware call sees. It is bound to the generation in the caller's
// DeviceRef, so an unplug or replug during the call makes stillThere false.
class Machine::Port : public MachinePort {
public:
    Port(Machine& machine, std::shared_ptr<Gadget> gadget, uint64_t generation)
        : machine_(machine), gadget_(std::move(gadget)), generation_(generation) {}
    uint64_t now() override { return clockMilliseconds(); }
    bool stillThere() const { return gadget_->present && gadget_->generation == generation_; }
    // Waits in 10 ms slices because neither the passing of time nor a generation change sends a
    // notification. The wait ends when releaseHangs has moved the epoch since it began, when the
    // device is gone or replugged (returning false), or after the given milliseconds when that
    // value is not negative.
    bool hang(int64_t milliseconds) override {
        uint64_t start = now();
        std::unique_lock<std::mutex> lock(machine_.hangMutex_);
        uint64_t epoch = machine_.releaseEpoch_;
        ++machine_.hanging_;
        bool there = true;
        while (true) {
            if (machine_.releaseEpoch_ != epoch) {
                break;
            }
            if (!stillThere()) {
                there = false;
                break;
            }
            if (milliseconds >= 0 && now() - start >= static_cast<uint64_t>(milliseconds)) {
                break;
            }
            machine_.hangReleased_.wait_for(lock, std::chrono::milliseconds(10));
        }
        --machine_.hanging_;
        return there;
    }
    // Only sets the gadget's flag; callFirmware or tick does the unplug outside the call.
    void requestUnplug() override { gadget_->unplugRequested = true; }
    void unplugAfterAnswer() override { unplugAfterAnswer_ = true; }
    bool unplugsAfterAnswer() const { return unplugAfterAnswer_; }

private:
    Machine& machine_;
    std::shared_ptr<Gadget> gadget_;
    uint64_t generation_;
    bool unplugAfterAnswer_ = false;  // this call's own, so that another call cannot take it
};

Machine::Machine() = default;

Machine::~Machine() {
    reset();
}

std::shared_ptr<Machine::Gadget> Machine::findLocked(const std::string& name) {
    for (auto& g : gadgets_) {
        if (g->name == name) {
            return g;
        }
    }
    return nullptr;
}

// Names are the prefix plus a per-prefix counter, giving "cam0", "cam1" and so on until reset
// clears the counters. Every interface gets an event name and an arrival event; only the USB
// device interface lacks the global suffix. powerOn and emit run after mutex_ is released.
std::string Machine::addGadget(std::shared_ptr<Gadget> g, const char* prefix) {
    std::vector<DeviceEvent> events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        g->name = prefix + std::to_string(counters_[prefix]++);
        g->generation = nextGeneration();
        for (auto& d : g->devices) {
            d.present = true;
            for (auto& i : d.interfaces) {
                i.present = true;
                bool reference = i.classGuid != kUsbDeviceInterface;
                g->broadcastNames.push_back(
                    {i.classGuid, broadcastName(d.instanceId, i.classGuid, reference)});
                events.push_back(
                    {EventKind::arrival, i.classGuid, g->broadcastNames.back().second});
            }
        }
        gadgets_.push_back(g);
    }
    if (g->firmware) {
        g->firmware->powerOn(clockMilliseconds());
    }
    emit(events);
    return g->name;
}

// Device records come in fixed order: the composite parent (0), the video function (1) and, with
// winUsb, a control interface (2) that openUsb accepts. sourceLink is the capture-category path,
// the first of the three video interfaces.
std::string Machine::plugCamera(const CameraSpec& spec) {
    auto g = std::make_shared<Gadget>();
    auto camera = std::make_shared<SimCamera>(spec);
    g->camera = camera;
    g->firmware = camera;
    std::string vidPid = "VID_" + hex4(kCameraVendorId) + "&PID_" + hex4(spec.productId);
    DeviceInfo parent;
    parent.instanceId = "USB\\" + vidPid + "\\" + spec.serial;
    parent.description = "USB Composite Device";
    parent.interfaces.push_back(
        {kUsbDeviceInterface, interfacePath(parent.instanceId, kUsbDeviceInterface, false, false),
         true});
    DeviceInfo video;
    video.instanceId = "USB\\" + vidPid + "&MI_00\\" + functionInstance(spec.serial, 0);
    video.parentId = parent.instanceId;
    video.friendlyName =
        spec.friendlyName.empty() ? cameraProductName(spec.productId) : spec.friendlyName;
    video.description = "USB Video Device";
    for (const Guid& c : {kCategoryCapture, kCategoryVideo, kCategoryVideoCamera}) {
        video.interfaces.push_back(
            {c, interfacePath(video.instanceId, c, true, spec.upperCaseLink), true});
    }
    g->sourceLink = video.interfaces[0].path;
    g->devices.push_back(parent);
    g->devices.push_back(video);
    g->videoDevice = 1;
    if (spec.winUsb) {
        DeviceInfo usb;
        usb.instanceId = "USB\\" + vidPid + "&MI_02\\" + functionInstance(spec.serial, 2);
        usb.parentId = parent.instanceId;
        usb.description = "Camera Control Interface";
        usb.interfaces.push_back({kCameraExtensionUnit,
                                  interfacePath(usb.instanceId, kCameraExtensionUnit, false, false),
                                  true});
        g->devices.push_back(usb);
        g->usbDevice = 2;
    }
    // Node order matters because property calls address nodes by index. In the standard topology
    // the camera extension unit is node 3, and noNodes leaves the list empty, so every property
    // call gets propertyNotFound.
    switch (spec.topology) {
        case CameraSpec::Topology::standard:
            g->nodes = {{kNodeTypeCameraTerminal, false, {}},
                        {kNodeTypeProcessing, false, {}},
                        {kNodeTypeDevSpecific, true, kOtherExtensionUnit},
                        {kNodeTypeDevSpecific, true, kCameraExtensionUnit},
                        {kNodeTypeStreaming, false, {}}};
            break;
        case CameraSpec::Topology::noNodes:
            break;
        case CameraSpec::Topology::withoutCameraUnit:
            g->nodes = {{kNodeTypeCameraTerminal, false, {}},
                        {kNodeTypeDevSpecific, true, kOtherExtensionUnit},
                        {kNodeTypeStreaming, false, {}}};
            break;
    }
    return addGadget(g, "cam");
}

// A webcam has no firmware or camera, and none of its nodes has a unit, so property calls on it
// end with setNotFound or propertyNotFound.
std::string Machine::plugWebcam(const WebcamSpec& spec) {
    auto g = std::make_shared<Gadget>();
    std::string vidPid = "VID_" + hex4(spec.vendorId) + "&PID_" + hex4(spec.productId);
    DeviceInfo parent;
    parent.instanceId = "USB\\" + vidPid + "\\" + spec.serial;
    parent.description = "USB Composite Device";
    parent.interfaces.push_back(
        {kUsbDeviceInterface, interfacePath(parent.instanceId, kUsbDeviceInterface, false, false),
         true});
    DeviceInfo video;
    video.instanceId = "USB\\" + vidPid + "&MI_00\\" + functionInstance(spec.serial, 0);
    video.parentId = parent.instanceId;
    video.friendlyName = spec.friendlyName;
    video.description = "USB Video Device";
    for (const Guid& c : {kCategoryCapture, kCategoryVideo, kCategoryVideoCamera}) {
        video.interfaces.push_back({c, interfacePath(video.instanceId, c, true, false), true});
    }
    g->sourceLink = video.interfaces[0].path;
    g->devices = {parent, video};
    g->videoDevice = 1;
    g->nodes = {{kNodeTypeCameraTerminal, false, {}},
                {kNodeTypeProcessing, false, {}},
                {kNodeTypeStreaming, false, {}}};
    return addGadget(g, "webcam");
}

// A single device with only the USB device interface. It has no video source, nodes or firmware,
// and usbDevice stays -1, so openUsb on its path gives generalFailure.
std::string Machine::plugUsbDevice(const UsbDeviceSpec& spec) {
    auto g = std::make_shared<Gadget>();
    DeviceInfo d;
    d.instanceId =
        "USB\\VID_" + hex4(spec.vendorId) + "&PID_" + hex4(spec.productId) + "\\" + spec.serial;
    d.description = spec.description;
    d.interfaces.push_back({kUsbDeviceInterface,
                            interfacePath(d.instanceId, kUsbDeviceInterface, false, false), true});
    g->devices = {d};
    return addGadget(g, "usb");
}

// Returns false only for an unknown name. Asking for the state a gadget already has returns true
// and sends no events. Replugging issues a new generation, which makes older DeviceRefs and Ports
// stale, and clears any pending unplug request.
bool Machine::setPresent(const std::string& name, bool present) {
    std::vector<DeviceEvent> events;
    std::shared_ptr<Gadget> g;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        g = findLocked(name);
        if (!g || g->present == present) {
            return g != nullptr;
        }
        g->present = present;
        if (present) {
            g->generation = nextGeneration();
            g->unplugRequested = false;
        }
        for (auto& d : g->devices) {
            d.present = present;
            for (auto& i : d.interfaces) {
                i.present = present;
            }
        }
        // Arrivals parent first; removals of the functions before their parent.
        for (const auto& b : g->broadcastNames) {
            events.push_back(
                {present ? EventKind::arrival : EventKind::removal, b.first, b.second});
        }
        if (!present) {
            std::reverse(events.begin(), events.end());
        }
    }
    // An unplug wakes hanging calls at once so they see the device gone. A plug powers the
    // firmware on again.
    if (!present) {
        std::lock_guard<std::mutex> lock(hangMutex_);
        hangReleased_.notify_all();
    } else if (g->firmware) {
        g->firmware->powerOn(clockMilliseconds());
    }
    emit(events);
    return true;
}

bool Machine::unplug(const std::string& name) {
    return setPresent(name, false);
}
bool Machine::plug(const std::string& name) {
    return setPresent(name, true);
}

bool Machine::isPlugged(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto g = findLocked(name);
    return g && g->present;
}

std::vector<std::string> Machine::names() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> result;
    for (auto& g : gadgets_) {
        result.push_back(g->name);
    }
    return result;
}

SimCamera* Machine::camera(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto g = findLocked(name);
    return g ? g->camera.get() : nullptr;
}

bool Machine::setScene(const std::string& name, const Scene& scene) {
    SimCamera* c = camera(name);
    if (c) {
        c->setScene(scene, clockMilliseconds());
    }
    return c != nullptr;
}

bool Machine::changeScene(const std::string& name, const Scene& scene) {
    SimCamera* c = camera(name);
    if (c) {
        c->changeScene(scene);
    }
    return c != nullptr;
}

bool Machine::setFaults(const std::string& name, const FaultScript& faults) {
    SimCamera* c = camera(name);
    if (c) {
        c->setFaults(faults, clockMilliseconds());
    }
    return c != nullptr;
}

bool Machine::injectFault(const std::string& name, const Fault& fault) {
    SimCamera* c = camera(name);
    if (c) {
        c->addFault(fault, clockMilliseconds());
    }
    return c != nullptr;
}

// Moving the epoch ends every hang that started before this call; hangs that start later are not
// affected.
void Machine::releaseHangs() {
    std::lock_guard<std::mutex> lock(hangMutex_);
    ++releaseEpoch_;
    hangReleased_.notify_all();
}

int Machine::hangingCalls() {
    std::lock_guard<std::mutex> lock(hangMutex_);
    return hanging_;
}

// Collects present gadgets that are due to be unplugged, either through a firmware request or
// because their camera reports an unplug due at the current clock. They are unplugged after mutex_
// is released, since unplug locks it again. Queries call tick first, so a due unplug is seen
// before they answer.
void Machine::tick() {
    std::vector<std::shared_ptr<Gadget>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uint64_t now = clockMilliseconds();
        for (auto& g : gadgets_) {
            if (g->present &&
                (g->unplugRequested || (g->camera && g->camera->takeDueUnplug(now)))) {
                due.push_back(g);
            }
        }
    }
    for (auto& g : due) {
        unplug(g->name);
    }
}

// Drops all gadgets without sending removal events, marks them absent and releases hangs. It then
// waits until no call is hanging, because hanging Ports still use hangMutex_, hanging_ and the
// condition variable.
void Machine::reset() {
    std::vector<std::shared_ptr<Gadget>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        all.swap(gadgets_);
        counters_.clear();
        shutDowns_.clear();
        for (auto& g : all) {
            g->present = false;
        }
    }
    releaseHangs();
    // Wait for hanging calls to leave, so that nothing outlives the devices.
    std::unique_lock<std::mutex> lock(hangMutex_);
    while (hanging_ > 0) {
        hangReleased_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

// eventMutex_ keeps the events of concurrent plugs and unplugs from interleaving, and it is held
// while listeners run, so a listener must not cause events itself. Listeners are copied under
// listenersMutex_ and called without it; one removed during delivery still gets the rest of the
// batch.
void Machine::emit(const std::vector<DeviceEvent>& events) {
    if (events.empty()) {
        return;
    }
    std::lock_guard<std::mutex> order(eventMutex_);
    std::vector<std::shared_ptr<std::function<void(const DeviceEvent&)>>> listeners;
    {
        std::lock_guard<std::mutex> lock(listenersMutex_);
        for (auto& l : listeners_) {
            listeners.push_back(l.second);
        }
    }
    for (const DeviceEvent& e : events) {
        for (auto& l : listeners) {
            (*l)(e);
        }
    }
}

// Ids are never reused. Holding the listener by shared_ptr lets emit's snapshot outlive an
// unsubscribe.
int Machine::subscribe(std::function<void(const DeviceEvent&)> listener) {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    int id = nextListener_++;
    listeners_[id] = std::make_shared<std::function<void(const DeviceEvent&)>>(std::move(listener));
    return id;
}

void Machine::unsubscribe(int subscription) {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    listeners_.erase(subscription);
}

// Includes records of unplugged gadgets, whose present flags are false.
std::vector<DeviceInfo> Machine::listDevices() {
    tick();
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DeviceInfo> result;
    for (auto& g : gadgets_) {
        result.insert(result.end(), g->devices.begin(), g->devices.end());
    }
    return result;
}

// Lists only present gadgets that have a video device. Each entry's generation is the one callers
// must pass back in their DeviceRef.
std::vector<SourceInfo> Machine::listVideoSources() {
    tick();
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SourceInfo> result;
    for (auto& g : gadgets_) {
        if (g->videoDevice >= 0 && g->present) {
            const DeviceInfo& d = g->devices[g->videoDevice];
            result.push_back({d.instanceId, d.friendlyName, g->sourceLink, g->generation.load()});
        }
    }
    return result;
}

// An unknown instance id, an absent gadget or a generation that no longer matches all give
// notConnected.
std::shared_ptr<Machine::Gadget> Machine::gadgetOfDevice(const DeviceRef& ref, Status* status) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& g : gadgets_) {
        for (auto& d : g->devices) {
            if (d.instanceId == ref.instanceId) {
                if (!g->present || g->generation != ref.generation) {
                    *status = Status::notConnected;
                    return nullptr;
                }
                *status = Status::ok;
                return g;
            }
        }
    }
    *status = Status::notConnected;
    return nullptr;
}

Status Machine::topology(const DeviceRef& source, std::vector<Guid>* nodeTypes) {
    tick();
    Status status;
    auto g = gadgetOfDevice(source, &status);
    if (!g) {
        return status;
    }
    nodeTypes->clear();
    for (const NodeSpec& n : g->nodes) {
        nodeTypes->push_back(n.type);
    }
    return Status::ok;
}

// Runs one firmware call through a new Port. An unplug requested during the call takes effect
// before the presence check, so the answer is replaced by a default one with notConnected. An
// unplug after the answer runs only if the device is still there, and that answer stands.
template <typename Answer, typename Call>
Answer Machine::callFirmware(const std::shared_ptr<Gadget>& g, uint64_t generation, Call call) {
    Port port(*this, g, generation);
    Answer answer = call(port);
    if (g->unplugRequested) {
        unplug(g->name);
    }
    if (!port.stillThere()) {
        answer = Answer();
        answer.status = Status::notConnected;
    } else if (port.unplugsAfterAnswer()) {
        unplug(g->name);
    }
    return answer;
}

PropertyAnswer Machine::property(const DeviceRef& source, const PropertyCall& call) {
    tick();
    PropertyAnswer answer;
    auto g = gadgetOfDevice(source, &answer.status);
    if (!g) {
        return answer;
    }
    // Checks run in this order: node index, a matching unit set, then a set-support query, which
    // succeeds without reaching firmware. For example, node 2 of a standard camera with the other
    // extension unit's set passes the unit check but ends with propertyNotFound unless it is a
    // support query.
    if (call.node >= g->nodes.size()) {
        answer.status = Status::propertyNotFound;
        return answer;
    }
    const NodeSpec& node = g->nodes[call.node];
    if (!node.hasUnit || node.unit != call.set) {
        answer.status = Status::setNotFound;
        return answer;
    }
    if (call.flags & kPropertySetSupport) {
        answer.status = Status::ok;
        return answer;
    }
    if (!g->firmware || node.unit != kCameraExtensionUnit) {
        answer.status = Status::propertyNotFound;
        return answer;
    }
    return callFirmware<PropertyAnswer>(g, source.generation, [&](MachinePort& port) {
        return g->firmware->extensionUnit(port, call.id, call.flags, call.data, call.outSize);
    });
}

// Matches the path among present interfaces, ignoring case. A match on any device but the WinUSB
// one, or on a gadget without firmware, gives generalFailure, and no match gives notConnected. The
// returned ref carries the current generation, so a replug invalidates it.
Status Machine::openUsb(const std::string& path, DeviceRef* device) {
    tick();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& g : gadgets_) {
        for (size_t k = 0; k < g->devices.size(); ++k) {
            for (auto& i : g->devices[k].interfaces) {
                if (i.present && equalsIgnoringCase(i.path, path)) {
                    if (static_cast<int>(k) != g->usbDevice || !g->firmware) {
                        return Status::generalFailure;
                    }
                    *device = {g->devices[k].instanceId, g->generation.load()};
                    return Status::ok;
                }
            }
        }
    }
    return Status::notConnected;
}

UsbAnswer Machine::usbControl(const DeviceRef& device, const UsbSetup& setup,
                              const std::vector<uint8_t>& out) {
    tick();
    UsbAnswer answer;
    auto g = gadgetOfDevice(device, &answer.status);
    if (!g || !g->firmware) {
        return answer;
    }
    return callFirmware<UsbAnswer>(g, device.generation, [&](MachinePort& port) {
        return g->firmware->control(port, setup, out);
    });
}

UsbAnswer Machine::usbDescriptor(const DeviceRef& device, uint8_t type, uint8_t index,
                                 uint16_t language, uint32_t maxLength) {
    tick();
    UsbAnswer answer;
    auto g = gadgetOfDevice(device, &answer.status);
    if (!g || !g->firmware) {
        return answer;
    }
    return callFirmware<UsbAnswer>(g, device.generation, [&](MachinePort& port) {
        return g->firmware->descriptor(port, type, index, language, maxLength);
    });
}

std::vector<std::string> Machine::shutDowns() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shutDowns_;
}

// The shut-down is recorded before the firmware runs, so shutDowns lists it even when the call
// hangs or fails. Done wraps the Status so that callFirmware can treat it like the other answers.
Status Machine::shutDownSource(const DeviceRef& source) {
    tick();
    struct Done {
        Status status = Status::ok;
    } done;
    auto g = gadgetOfDevice(source, &done.status);
    if (!g || !g->firmware) {
        return done.status;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutDowns_.push_back(g->name);
    }
    return callFirmware<Done>(g, source.generation,
                              [&](MachinePort& port) { return Done{g->firmware->shutDown(port)}; })
        .status;
}

}  // namespace devices
