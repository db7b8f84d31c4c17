/*
 * Simulates the camera's firmware: extension-unit property calls and raw USB control transfers are
 * each turned into the vendor request they stand for, and handleRequest answers it from the scene,
 * the spec and state left by earlier requests. Each entry point locks mutex_ before it touches
 * state. matchFault then checks the fault script for a fault that fails the call, hangs it,
 * unplugs the device, or overwrites or shortens the answer. A header control stores a pending
 * request that the next answer control runs. An ISP set-up selects an ISP and resets a poll count
 * that ready polls raise until readyAfterPolls, and reads build the face record from per-ISP slot
 * assignments that persist between reads.
 */
#include "sim_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace devices {

namespace {

// kIn has the direction bit 0x80 set, which control() tests to decide whether data flows back;
// kOut has it clear.
constexpr uint8_t kIn = 0xDF;
constexpr uint8_t kOut = 0x5F;
// Requests past this many entries are still answered but no longer logged.
constexpr size_t kMaxRequestLog = 100000;

// The exact payload size of a control, and whether it is get-only (true) or set-only (false).
struct ControlShape {
    uint32_t size;
    bool get;
};

// An id not listed here yields false, which extensionUnit reports as propertyNotFound.
bool shapeOf(uint32_t id, ControlShape* shape) {
    switch (id) {
        case kControlSpiRead:
        case kControlFpgaLoaded:
        case kControlSystemLoaded:
            *shape = {1, true};
            return true;
        case kControlHeader:
            *shape = {7, false};
            return true;
        case kControlAnswer:
            *shape = {kAnswerSize, true};
            return true;
        case kControlHostToDevice:
            *shape = {kHostToDeviceSize, false};
            return true;
        case kControlLed:
            *shape = {1, false};
            return true;
        case kControlPresetPropId:
            *shape = {2, false};
            return true;
        default:
            return false;
    }
}

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Header layout: byte 0 is the request, bytes 1-2 the value, 3-4 the index and 5-6 the length, all
// little-endian, 7 bytes in all. This matches the header control's size and the prefix of the
// host-to-device payload.
UsbSetup headerSetup(uint8_t requestType, const uint8_t* header) {
    UsbSetup setup;
    setup.requestType = requestType;
    setup.request = header[0];
    setup.value = le16(header + 1);
    setup.index = le16(header + 3);
    setup.length = le16(header + 5);
    return setup;
}

// NaN, infinity and anything at or above 1e12 map to UINT64_MAX, the latest possible time, and
// negative offsets clamp to base; for example base 5000 with 2.5 seconds gives 7500.
uint64_t addSeconds(uint64_t base, double seconds) {
    if (!(seconds < 1e12)) {
        return UINT64_MAX;
    }
    return base + static_cast<uint64_t>(std::max(0.0, seconds) * 1000.0);
}

}  // namespace

// Exactly four product ids count as third generation; every other id does not.
bool isThirdGeneration(uint16_t productId) {
    return productId == 0x0003 || productId == 0x8003 || productId == 0x4003 || productId == 0x6003;
}

// Third-generation ids are checked first, two further ids get their own name, and all remaining
// ids get the default name.
std::string cameraProductName(uint16_t productId) {
    if (isThirdGeneration(productId)) {
        return "ZazuVive 3";
    }
    if (productId == 0xC002 || productId == 0xD002) {
        return "ZazuVive Non-Panoramic";
    }
    return "ZazuVive";
}

SimCamera::SimCamera(const CameraSpec& spec)
    : spec_(spec), p3_(isThirdGeneration(spec.productId)) {}

// Power-on resets the request and face-slot state, the face-box flag and the LED. The scene and
// its start time, the faults, sensitivity_, presetPropId_ and the request log survive.
void SimCamera::powerOn(uint64_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    havePending_ = false;
    selectedIsp_ = -1;
    pollsSinceSetup_ = 0;
    for (auto& s : slots_) {
        s.clear();
    }
    faceBoxes_ = false;
    led_ = false;
}

// Clearing the slots makes every face take a fresh slot when the restarted scene is next read.
void SimCamera::setScene(const Scene& scene, uint64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    scene_ = scene;
    sceneStartMs_ = now;
    for (auto& s : slots_) {
        s.clear();
    }
}

void SimCamera::changeScene(const Scene& scene) {
    std::lock_guard<std::mutex> lock(mutex_);
    scene_ = scene;
}

// Windows become absolute milliseconds from now, and `times` becomes the remaining count.
// matchFault only decrements positive counts, so a negative count never runs out, and zero means
// spent.
void SimCamera::setFaults(const FaultScript& faults, uint64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
    for (const Fault& f : faults.faults) {
        faults_.push_back({f, addSeconds(now, f.from), addSeconds(now, f.until), f.times});
    }
}

void SimCamera::addFault(const Fault& f, uint64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.push_back({f, addSeconds(now, f.from), addSeconds(now, f.until), f.times});
}

// Only unplugAt faults are considered here, and their until time is ignored. At most one due
// unplug is reported per call, the first in script order, and it is marked spent.
bool SimCamera::takeDueUnplug(uint64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (ActiveFault& a : faults_) {
        if (a.fault.kind == Fault::Kind::unplugAt && a.remaining != 0 && now >= a.fromMs) {
            a.remaining = 0;
            return true;
        }
    }
    return false;
}

uint16_t SimCamera::sensitivity() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sensitivity_;
}

bool SimCamera::faceBoxesInVideo() {
    std::lock_guard<std::mutex> lock(mutex_);
    return faceBoxes_;
}

bool SimCamera::ledOn() {
    std::lock_guard<std::mutex> lock(mutex_);
    return led_;
}

std::vector<UsbSetup> SimCamera::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void SimCamera::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

// For 0xFD index 35, a length of at most 1 is a ready poll and anything longer is a face read.
// Requests the camera does not single out map to any.
Target SimCamera::classify(const UsbSetup& s) {
    if (s.requestType == kIn && s.request == 0xDF) {
        return Target::loaded;
    }
    if (s.requestType == kIn && s.request == 0xFE) {
        switch (s.index) {
            case 254:
                return Target::version;
            case 56:
                return Target::stream;
            case 57:
                return Target::facebox;
            default:
                return Target::any;
        }
    }
    if (s.requestType == kIn && s.request == 0xFD) {
        if (s.index == 34) {
            return Target::setupIsp;
        }
        if (s.index == 35) {
            return s.length <= 1 ? Target::poll : Target::read;
        }
    }
    if (s.requestType == kOut && s.request == 0xFE && s.index == 54) {
        return Target::sensitivity;
    }
    return Target::any;
}

// A set-up names its ISP in value, unchecked here, so a value of 5 can only match faults without
// an ISP. Polls and reads use selectedIsp_, which is -1 when no valid set-up came first.
int SimCamera::ispOf(Target target, const UsbSetup& setup) const {
    if (target == Target::setupIsp) {
        return setup.value;
    }
    return target == Target::poll || target == Target::read ? selectedIsp_ : -1;
}

// Loading and neverReady faults are tested by time window alone, in loadingAt and neverReadyAt,
// and unplugAt faults are taken by takeDueUnplug, so all three are skipped here. The first live
// match in script order wins and uses up one of its remaining times.
SimCamera::ActiveFault* SimCamera::matchFault(uint64_t now, Target target, int selector, int isp) {
    for (ActiveFault& a : faults_) {
        const Fault& f = a.fault;
        if (f.kind == Fault::Kind::loading || f.kind == Fault::Kind::neverReady ||
            f.kind == Fault::Kind::unplugAt) {
            continue;
        }
        if (a.remaining == 0 || now < a.fromMs || now >= a.untilMs) {
            continue;
        }
        // A fault bound to an ISP never strikes a call with isp -1.
        if (f.isp >= 0 && f.isp != isp) {
            continue;
        }
        const bool outsideRequests = target == Target::deviceDescriptor ||
                                     target == Target::stringDescriptor ||
                                     target == Target::shutdown;
        // A control-target fault matches by extension-unit id. For example, an any fault strikes a
        // ready poll but never a device descriptor read.
        bool hit = (f.target == Target::any && !outsideRequests) ||
                   (f.target == Target::control ? f.selector == selector : f.target == target);
        if (!hit) {
            continue;
        }
        if (a.remaining > 0) {
            --a.remaining;
        }
        return &a;
    }
    return nullptr;
}

// The loading window ignores the remaining count, so it holds for its whole span.
bool SimCamera::loadingAt(uint64_t now) {
    for (const ActiveFault& a : faults_) {
        if (a.fault.kind == Fault::Kind::loading && now >= a.fromMs && now < a.untilMs) {
            return true;
        }
    }
    return false;
}

// A neverReady fault with a negative isp holds every ISP back.
bool SimCamera::neverReadyAt(uint64_t now, int isp) {
    for (const ActiveFault& a : faults_) {
        if (a.fault.kind == Fault::Kind::neverReady && now >= a.fromMs && now < a.untilMs &&
            (a.fault.isp < 0 || a.fault.isp == isp)) {
            return true;
        }
    }
    return false;
}

namespace {

// A byte 0xFF marks a slot empty, so the camera never sends a coordinate such as 255 or 511:
// it reports the pixel next to it.
uint16_t wireCoordinate(uint16_t value) {
    return (value & 0xFF) == 0xFF ? static_cast<uint16_t>(value - 1) : value;
}

}  // namespace

// The record starts with byte 0 as the ready flag (0xFF ready, 0x00 not) and bytes 1-4 zero. Four
// 32-byte blocks follow, holding x1, y1, x2 and y2, each with 16 little-endian slots, and
// untouched slots stay 0xFF. That gives 5 + 4 * 32 = 133 bytes.
std::vector<uint8_t> SimCamera::faceRecord(uint64_t now, int isp) {
    std::vector<uint8_t> r(kFaceRecordSize, 0xFF);
    // Readiness follows the same rule as a poll but does not advance the poll count.
    bool ready =
        isp >= 0 && isp < 3 && !neverReadyAt(now, isp) && pollsSinceSetup_ >= spec_.readyAfterPolls;
    r[0] = ready ? 0xFF : 0x00;
    std::memset(&r[1], 0, 4);
    // An unselected or out-of-range ISP gives a record with every slot empty.
    if (isp < 0 || isp > 2) {
        return r;
    }
    // The min keeps a now earlier than the scene start at 0 seconds instead of wrapping the
    // unsigned subtraction.
    double seconds = static_cast<double>(now - std::min(now, sceneStartMs_)) / 1000.0;
    std::vector<IspBox> boxes = facesOfIsp(scene_.facesAt(seconds), isp, p3_);
    // A person keeps the slot while the ISP sees them; newcomers take the lowest free slot.
    std::map<std::string, int>& slots = slots_[isp];
    // People no longer seen are dropped first, so their slots are free for this read's newcomers.
    for (auto it = slots.begin(); it != slots.end();) {
        bool seen = std::any_of(boxes.begin(), boxes.end(),
                                [&](const IspBox& b) { return b.person == it->first; });
        it = seen ? std::next(it) : slots.erase(it);
    }
    for (const IspBox& b : boxes) {
        if (slots.count(b.person)) {
            continue;
        }
        // Scanning from 0 gives the lowest free slot: with slots {A:0, B:2}, a new C gets 1.
        for (int s = 0; s < 16; ++s) {
            bool used = std::any_of(slots.begin(), slots.end(),
                                    [&](const auto& e) { return e.second == s; });
            if (!used) {
                slots[b.person] = s;
                break;
            }
        }
    }
    for (const IspBox& b : boxes) {
        auto it = slots.find(b.person);
        if (it == slots.end()) {
            continue;  // more than 16 faces in one image
        }
        int j = it->second;
        const uint16_t values[4] = {wireCoordinate(b.x1), wireCoordinate(b.y1),
                                    wireCoordinate(b.x2), wireCoordinate(b.y2)};
        for (int k = 0; k < 4; ++k) {
            // Slot j's x1 lands at bytes 5+2j and 6+2j, and its y1 32 bytes later; for example,
            // slot 3's y1 is at bytes 43 and 44.
            r[5 + 32 * k + 2 * j] = static_cast<uint8_t>(values[k] & 0xFF);
            r[6 + 32 * k + 2 * j] = static_cast<uint8_t>(values[k] >> 8);
        }
    }
    return r;
}

// Every request is logged before it is answered. The bytes helper truncates data to the setup's
// length but never pads. Anything not matched below, including every OUT request but sensitivity,
// gets generalFailure.
SimCamera::Answer SimCamera::handleRequest(uint64_t now, const UsbSetup& s,
                                           const std::vector<uint8_t>& out) {
    if (requests_.size() < kMaxRequestLog) {
        requests_.push_back(s);
    }
    Answer a;
    auto bytes = [&](std::vector<uint8_t> data) {
        data.resize(std::min<size_t>(data.size(), s.length));
        a.data = std::move(data);
        return a;
    };
    double seconds = static_cast<double>(now - std::min(now, sceneStartMs_)) / 1000.0;
    if (s.requestType == kIn) {
        switch (s.request) {
            case 0xDF:
                return bytes({static_cast<uint8_t>(loadingAt(now) ? 0 : 1)});
            case 0xDD:
                return bytes({1});
            case 0xC1:
                return bytes({0});
            case 0xD2:
                return bytes({1});
            case 0xDE:
                // The LED takes its state from value even though this is an IN request.
                led_ = s.value != 0;
                return bytes({1});
            case 0xFE:
                if (s.index == 254) {
                    // Up to four version strings, each cut to 15 bytes, go at offsets 6, 28, 50
                    // and 72 of the zero-filled 88-byte block.
                    std::vector<uint8_t> block(kVersionBlockSize, 0);
                    for (size_t k = 0; k < 4 && k < spec_.versions.size(); ++k) {
                        const std::string& text = spec_.versions[k];
                        std::memcpy(&block[22 * k + 6], text.data(),
                                    std::min<size_t>(text.size(), 15));
                    }
                    return bytes(block);
                }
                if (s.index == 56) {
                    return bytes({static_cast<uint8_t>(scene_.streamBusyAt(seconds) ? 2 : 0)});
                }
                if (s.index == 57) {
                    faceBoxes_ = s.value != 0;
                    return bytes({1});
                }
                if (s.index == 49) {
                    presetPropId_ = s.value;
                    return bytes({1});
                }
                break;
            case 0xFD:
                // A value above 2 deselects the ISP and answers 0, but still resets the poll
                // count, so later polls stay not ready.
                if (s.index == 34) {
                    bool valid = s.value <= 2;
                    selectedIsp_ = valid ? s.value : -1;
                    pollsSinceSetup_ = 0;
                    return bytes({static_cast<uint8_t>(valid ? 1 : 0)});
                }
                // With readyAfterPolls 3, the first two polls after a set-up answer 0x00 and the
                // third answers 0xFF.
                if (s.index == 35 && s.length <= 1) {
                    ++pollsSinceSetup_;
                    bool ready = selectedIsp_ >= 0 && !neverReadyAt(now, selectedIsp_) &&
                                 pollsSinceSetup_ >= spec_.readyAfterPolls;
                    return bytes({static_cast<uint8_t>(ready ? 0xFF : 0x00)});
                }
                // A read does not advance the poll count, and its record is cut to the requested
                // length.
                if (s.index == 35) {
                    return bytes(faceRecord(now, selectedIsp_));
                }
                break;
            default:
                break;
        }
    } else if (s.requestType == kOut) {
        // Sensitivity needs a length of exactly 2 and at least two payload bytes, and its answer
        // carries no data.
        if (s.request == 0xFE && s.index == 54 && s.length == 2 && out.size() >= 2) {
            sensitivity_ = le16(out.data());
            return a;
        }
    }
    a.status = Status::generalFailure;
    return a;
}

// Shape checks come before the lock: an unknown id, both or neither flag, or the wrong direction
// give propertyNotFound. A too-small get buffer gives moreData with the needed size, and a
// wrong-sized set gives invalidParameter. None of these is logged or checked against faults.
PropertyAnswer SimCamera::extensionUnit(MachinePort& port, uint32_t id, uint32_t flags,
                                        const std::vector<uint8_t>& in, uint32_t outSize) {
    PropertyAnswer answer;
    ControlShape shape;
    bool get = (flags & kPropertyGet) != 0;
    bool set = (flags & kPropertySet) != 0;
    if (!shapeOf(id, &shape) || get == set || shape.get != get) {
        answer.status = Status::propertyNotFound;
        return answer;
    }
    if (get && outSize < shape.size) {
        answer.status = Status::moreData;
        answer.bytesReturned = shape.size;
        return answer;
    }
    if (set && in.size() != shape.size) {
        answer.status = Status::invalidParameter;
        return answer;
    }

    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t now = port.now();
    // The request this call carries, for the fault script and the request log.
    UsbSetup carried;
    bool carries = true;
    switch (id) {
        case kControlSystemLoaded:
            carried = {kIn, 0xDF, 0, 0, 1};
            break;
        case kControlFpgaLoaded:
            carried = {kIn, 0xDD, 0, 0, 1};
            break;
        case kControlSpiRead:
            carried = {kIn, 0xC1, 0, 0, 1};
            break;
        case kControlLed:
            carried = {kIn, 0xDE, in[0], 0, 1};
            break;
        case kControlPresetPropId:
            carried = {kIn, 0xFE, le16(in.data()), 49, 1};
            break;
        // An answer without a pending header carries nothing, so only any or control-target faults
        // can match it.
        case kControlAnswer:
            carries = havePending_;
            carried = pending_;
            break;
        case kControlHostToDevice:
            carried = headerSetup(kOut, in.data());
            break;
        case kControlHeader: {
            carried = headerSetup(kIn, in.data());
            // Requests without an answer are done with the header alone.
            uint8_t r = carried.request;
            carries = r == 0xC7 || r == 0xC8 || r == 0xC9 || r == 0xD7;
            break;
        }
        default:
            carries = false;
            break;
    }
    Target target = carries ? classify(carried) : Target::any;
    if (id == kControlHeader && !carries) {
        target = Target::any;
    }

    // The selector is the control id, so control-target faults match the call itself, whatever
    // request it carries.
    ActiveFault* fault =
        matchFault(now, target, static_cast<int>(id), carries ? ispOf(target, carried) : -1);
    Fault f;
    if (fault) {
        f = fault->fault;
    }
    // unplugOn answers notConnected at once: the request is neither run nor logged.
    if (fault && f.kind == Fault::Kind::unplugOn) {
        port.requestUnplug();
        answer.status = Status::notConnected;
        return answer;
    }
    // unplugAfter lets the call complete normally; the port unplugs once the answer is out.
    if (fault && f.kind == Fault::Kind::unplugAfter) {
        port.unplugAfterAnswer();
    }
    // The mutex is released while hanging so other calls and the test accessors are not blocked.
    // The clock is re-read afterwards so the answer reflects the time after the hang.
    if (fault && f.kind == Fault::Kind::hang) {
        lock.unlock();
        bool stillThere = port.hang(f.hangMs);
        lock.lock();
        if (!stillThere) {
            answer.status = Status::notConnected;
            return answer;
        }
        now = port.now();
    }
    // A failed answer control drops the pending header, so a retry without a new header also
    // fails. The carried request is logged but never run, so it changes no state.
    if (fault && f.kind == Fault::Kind::fail) {
        if (id == kControlAnswer) {
            havePending_ = false;
        }
        if (carries && requests_.size() < kMaxRequestLog) {
            requests_.push_back(carried);
        }
        answer.status = Status::generalFailure;
        return answer;
    }

    Answer result;
    switch (id) {
        // A header becomes the pending request for the next answer control. The requests listed
        // above are only logged, not passed to handleRequest, and leave nothing pending.
        case kControlHeader:
            pending_ = carried;
            havePending_ = true;
            if (carries) {
                havePending_ = false;
                if (requests_.size() < kMaxRequestLog) {
                    requests_.push_back(carried);
                }
            }
            break;
        // An answer control with no header before it fails. Otherwise handleRequest logs and runs
        // the pending request.
        case kControlAnswer:
            if (!havePending_) {
                result.status = Status::generalFailure;
                break;
            }
            havePending_ = false;
            result = handleRequest(now, pending_, {});
            break;
        case kControlHostToDevice: {
            // The payload follows the 7-byte header and is capped by the header's length and by
            // the 256 bytes available.
            size_t n = std::min<size_t>(carried.length, kHostToDeviceSize - 7);
            result = handleRequest(now, carried,
                                   std::vector<uint8_t>(in.begin() + 7, in.begin() + 7 + n));
            break;
        }
        default:
            result = handleRequest(now, carried, {});
            break;
    }
    answer.status = result.status;
    // Set calls and failures return no data.
    if (answer.status != Status::ok || !get) {
        return answer;
    }
    answer.data = result.data;
    // Answers are zero-padded to the control's fixed size, so a 1-byte reply to the 256-byte
    // answer control returns 256 bytes. An answer fault overwrites the leading bytes before a
    // shortAnswer fault truncates them, and bytesReturned reports the final size.
    answer.data.resize(shape.size, 0);
    if (fault && f.kind == Fault::Kind::answer) {
        for (size_t k = 0; k < f.answerBytes.size() && k < answer.data.size(); ++k) {
            answer.data[k] = f.answerBytes[k];
        }
    }
    if (fault && f.kind == Fault::Kind::shortAnswer) {
        answer.data.resize(std::min<size_t>(answer.data.size(), static_cast<size_t>(f.shortBytes)));
    }
    answer.bytesReturned = static_cast<uint32_t>(answer.data.size());
    return answer;
}

// Raw control transfers go through the same fault steps with no selector. Unlike extensionUnit, a
// failed transfer here is not logged, because handleRequest never runs.
UsbAnswer SimCamera::control(MachinePort& port, const UsbSetup& setup,
                             const std::vector<uint8_t>& out) {
    UsbAnswer answer;
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t now = port.now();
    const Target target = classify(setup);
    ActiveFault* fault = matchFault(now, target, -1, ispOf(target, setup));
    Fault f;
    if (fault) {
        f = fault->fault;
        if (f.kind == Fault::Kind::unplugOn) {
            port.requestUnplug();
            answer.status = Status::notConnected;
            return answer;
        }
        if (f.kind == Fault::Kind::unplugAfter) {
            port.unplugAfterAnswer();
        }
        if (f.kind == Fault::Kind::hang) {
            lock.unlock();
            bool stillThere = port.hang(f.hangMs);
            lock.lock();
            if (!stillThere) {
                answer.status = Status::notConnected;
                return answer;
            }
            now = port.now();
        }
        if (f.kind == Fault::Kind::fail) {
            answer.status = Status::generalFailure;
            return answer;
        }
    }
    Answer result = handleRequest(now, setup, out);
    answer.status = result.status;
    if (answer.status == Status::ok && (setup.requestType & 0x80)) {
        answer.data = result.data;
        if (fault && f.kind == Fault::Kind::answer) {
            for (size_t k = 0; k < f.answerBytes.size() && k < answer.data.size(); ++k) {
                answer.data[k] = f.answerBytes[k];
            }
        }
        if (fault && f.kind == Fault::Kind::shortAnswer) {
            answer.data.resize(
                std::min<size_t>(answer.data.size(), static_cast<size_t>(f.shortBytes)));
        }
    }
    // IN transfers report the bytes returned; OUT transfers report the payload up to the setup's
    // length.
    answer.transferred = static_cast<uint32_t>((setup.requestType & 0x80)
                                                   ? answer.data.size()
                                                   : std::min<size_t>(out.size(), setup.length));
    return answer;
}

UsbAnswer SimCamera::descriptor(MachinePort& port, uint8_t type, uint8_t index, uint16_t,
                                uint32_t maxLength) {
    UsbAnswer answer;
    std::lock_guard<std::mutex> lock(mutex_);
    // A fail fault returns the answer as default-constructed, with no data.
    ActiveFault* fault =
        matchFault(port.now(), type == 1 ? Target::deviceDescriptor : Target::stringDescriptor, -1);
    if (fault && fault->fault.kind == Fault::Kind::fail) {
        return answer;
    }
    std::vector<uint8_t> d;
    // The standard 18-byte USB device descriptor, with vendor and product ids little-endian and
    // string indexes 1, 2 and 3 for manufacturer, product and serial.
    if (type == 1 && index == 0) {
        d = {18,
             1,
             0x00,
             0x02,
             0xEF,
             0x02,
             0x01,
             64,
             static_cast<uint8_t>(kCameraVendorId & 0xFF),
             static_cast<uint8_t>(kCameraVendorId >> 8),
             static_cast<uint8_t>(spec_.productId & 0xFF),
             static_cast<uint8_t>(spec_.productId >> 8),
             0x00,
             0x01,
             1,
             2,
             3,
             1};
    } else if (type == 3) {
        std::string text;
        switch (index) {
            case 0:
                d = {4, 3, 0x09, 0x04};
                break;
            case 1:
                text = "Pelorin Simulated Devices";
                break;
            case 2:
                text = spec_.friendlyName.empty() ? cameraProductName(spec_.productId)
                                                  : spec_.friendlyName;
                break;
            case 3:
                text = spec_.serial;
                break;
            default:
                answer.status = Status::generalFailure;
                return answer;
        }
        // Each character becomes a two-byte unit with a zero high byte. The 126-character cap
        // keeps the length byte within 2 + 2 * 126 = 254; for example "AB" gives {6, 3, 'A', 0,
        // 'B', 0}.
        if (index != 0) {
            text.resize(std::min<size_t>(text.size(), 126));
            d = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
            for (char c : text) {
                d.push_back(static_cast<uint8_t>(c));
                d.push_back(0);
            }
        }
    } else {
        answer.status = Status::generalFailure;
        return answer;
    }
    if (fault && fault->fault.kind == Fault::Kind::answer) {
        for (size_t k = 0; k < fault->fault.answerBytes.size() && k < d.size(); ++k) {
            d[k] = fault->fault.answerBytes[k];
        }
    }
    if (fault && fault->fault.kind == Fault::Kind::shortAnswer) {
        d.resize(std::min<size_t>(d.size(), static_cast<size_t>(fault->fault.shortBytes)));
    }
    // Fault overrides apply before the caller's maxLength cuts the descriptor.
    d.resize(std::min<size_t>(d.size(), maxLength));
    answer.status = Status::ok;
    answer.transferred = static_cast<uint32_t>(d.size());
    answer.data = std::move(d);
    return answer;
}

// With no matching fault, shut-down succeeds. A hang returns ok only if the device is still there
// afterwards, a fail gives generalFailure, and any other fault kind is ignored.
Status SimCamera::shutDown(MachinePort& port) {
    std::unique_lock<std::mutex> lock(mutex_);
    ActiveFault* fault = matchFault(port.now(), Target::shutdown, -1);
    if (!fault) {
        return Status::ok;
    }
    const Fault f = fault->fault;
    if (f.kind == Fault::Kind::hang) {
        lock.unlock();
        return port.hang(f.hangMs) ? Status::ok : Status::notConnected;
    }
    return f.kind == Fault::Kind::fail ? Status::generalFailure : Status::ok;
}

}  // namespace devices
