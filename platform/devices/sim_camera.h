#pragma once
// The simulated camera's firmware: its extension-unit controls and the vendor requests they
// carry (system loaded, version block, stream state, ISP face read set-up, ready poll and the
// 133-byte ISP face record, sensitivity, face boxes in the video), answered from a scene and
// disturbed by a fault script.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "faults.h"
#include "firmware.h"
#include "machine.h"
#include "scene.h"

namespace devices {

inline constexpr uint16_t kCameraVendorId = 0x2b93;

// Extension-unit controls.
enum : uint32_t {
    kControlSpiRead = 8,
    kControlHeader = 9,
    kControlAnswer = 10,
    kControlHostToDevice = 11,
    kControlFpgaLoaded = 12,
    kControlSystemLoaded = 13,
    kControlLed = 15,
    kControlPresetPropId = 16,
};
inline constexpr int kAnswerSize = 256;
inline constexpr int kHostToDeviceSize = 263;
inline constexpr int kVersionBlockSize = 88;
inline constexpr int kFaceRecordSize = 133;

// Whether the product id belongs to the third generation (ISP 0 on the left of the panorama).
bool isThirdGeneration(uint16_t productId);
// The product name a camera of that product id shows as its friendly name.
std::string cameraProductName(uint16_t productId);

class SimCamera : public Firmware {
public:
    explicit SimCamera(const CameraSpec& spec);

    PropertyAnswer extensionUnit(MachinePort& port, uint32_t id, uint32_t flags,
                                 const std::vector<uint8_t>& in, uint32_t outSize) override;
    UsbAnswer control(MachinePort& port, const UsbSetup& setup,
                      const std::vector<uint8_t>& out) override;
    UsbAnswer descriptor(MachinePort& port, uint8_t type, uint8_t index, uint16_t language,
                         uint32_t maxLength) override;
    Status shutDown(MachinePort& port) override;
    void powerOn(uint64_t now) override;

    void setScene(const Scene& scene, uint64_t now);
    // Scene time and slots go on.
    void changeScene(const Scene& scene);
    // Fault times count from `now`.
    void setFaults(const FaultScript& faults, uint64_t now);
    void addFault(const Fault& fault, uint64_t now);
    // A scheduled unplug whose time has come (taken once).
    bool takeDueUnplug(uint64_t now);

    // What the camera was told, for tests.
    uint16_t sensitivity();
    bool faceBoxesInVideo();
    bool ledOn();
    // Every vendor request answered or refused, in order (also those carried by dedicated
    // controls, in the notation of the request they stand for).
    std::vector<UsbSetup> requests();
    void clearRequests();

    const CameraSpec& spec() const { return spec_; }
    bool thirdGeneration() const { return p3_; }

private:
    struct ActiveFault {
        Fault fault;
        uint64_t fromMs;
        uint64_t untilMs;
        int remaining;
    };
    struct Answer {
        Status status = Status::ok;
        std::vector<uint8_t> data;
    };
    Answer handleRequest(uint64_t now, const UsbSetup& setup, const std::vector<uint8_t>& out);
    std::vector<uint8_t> faceRecord(uint64_t now, int isp);
    bool loadingAt(uint64_t now);
    bool neverReadyAt(uint64_t now, int isp);
    // `any` faults strike only the vendor requests and extension-unit calls, never a descriptor
    // or a shut-down. `isp`: the ISP that a set-up, poll or read is for (-1 for other calls).
    ActiveFault* matchFault(uint64_t now, Target target, int selector, int isp = -1);
    int ispOf(Target target, const UsbSetup& setup) const;
    static Target classify(const UsbSetup& setup);

    const CameraSpec spec_;
    const bool p3_;
    std::mutex mutex_;
    Scene scene_;
    uint64_t sceneStartMs_ = 0;
    std::vector<ActiveFault> faults_;
    bool havePending_ = false;
    UsbSetup pending_;
    int selectedIsp_ = -1;
    int pollsSinceSetup_ = 0;
    std::map<std::string, int> slots_[3];
    uint16_t sensitivity_ = 0;
    bool faceBoxes_ = false;
    bool led_ = false;
    uint16_t presetPropId_ = 0;
    std::vector<UsbSetup> requests_;
};

}  // namespace devices
