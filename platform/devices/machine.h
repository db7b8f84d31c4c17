#pragma once
// The in-process machine: devices that tests plug in and unplug, their interfaces, the
// video-capture sources with their topology, and the simulated cameras' firmware. The
// camera-sim daemon serves one such machine to several processes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_model.h"
#include "faults.h"
#include "firmware.h"
#include "scene.h"

namespace devices {

class SimCamera;

struct CameraSpec {
    uint16_t productId = 0x0002;
    std::string serial = "SIM00000001";
    std::string friendlyName;    // empty: the product's name
    bool upperCaseLink = false;  // the source's symbolic link in capitals
    bool winUsb = false;         // the camera also offers its WinUSB interface
    // The four texts of the version block, in block order; the first is the firmware version.
    std::vector<std::string> versions = {"V1.3.22.7", "B2.0.4.1", "I1.1.0.9", "A0.9.3.2"};
    int readyAfterPolls = 1;  // ready polls until an ISP's record is ready (1: the first)
    enum class Topology {
        standard,           // terminal, processing, another extension unit, the camera's, output
        noNodes,            // a topology without nodes
        withoutCameraUnit,  // no node of the camera's extension unit
    };
    Topology topology = Topology::standard;
};

struct WebcamSpec {
    uint16_t vendorId = 0xF00D;
    uint16_t productId = 0x0101;
    std::string serial = "WEBCAM0001";
    std::string friendlyName = "USB Video Camera";
};

// A plain USB device (no video), such as the generic devices the WinUSB back end lists.
struct UsbDeviceSpec {
    uint16_t vendorId = 0x04B4;
    uint16_t productId = 0x00F3;
    std::string serial = "USBDEV0001";
    std::string description = "USB Device";
};

class Machine : public Host {
public:
    Machine();
    ~Machine() override;

    // Host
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
    int subscribe(std::function<void(const DeviceEvent&)> listener) override;
    void unsubscribe(int subscription) override;

    // Test controls. Each plugged thing gets a name: "cam0", "cam1", ..., "webcam0", "usb0".
    std::string plugCamera(const CameraSpec& spec);
    std::string plugWebcam(const WebcamSpec& spec);
    std::string plugUsbDevice(const UsbDeviceSpec& spec);
    // Unplug and plug in again; the devices stay known while unplugged (as Windows keeps them).
    bool unplug(const std::string& name);
    bool plug(const std::string& name);
    bool isPlugged(const std::string& name);
    std::vector<std::string> names();
    // The camera's scene and fault script; their times count from this call. False for a name
    // that is not a camera.
    bool setScene(const std::string& name, const Scene& scene);
    // A new script for the scene under way: its time goes on from setScene, and each person
    // still seen keeps their slot.
    bool changeScene(const std::string& name, const Scene& scene);
    bool setFaults(const std::string& name, const FaultScript& faults);
    bool injectFault(const std::string& name, const Fault& fault);
    SimCamera* camera(const std::string& name);
    // Ends every hanging call (they then answer as if the device had been slow).
    void releaseHangs();
    int hangingCalls();
    // The cameras whose media source was shut down, by name, in the order of the shut-downs.
    std::vector<std::string> shutDowns();
    // Runs due scheduled unplugs (also done at the start of every call).
    void tick();
    // Removes every device; hanging calls end.
    void reset();

private:
    struct Gadget;
    class Port;
    std::shared_ptr<Gadget> findLocked(const std::string& name);
    std::shared_ptr<Gadget> gadgetOfDevice(const DeviceRef& ref, Status* status);
    std::string addGadget(std::shared_ptr<Gadget> gadget, const char* prefix);
    bool setPresent(const std::string& name, bool present);
    void emit(const std::vector<DeviceEvent>& events);
    template <typename Answer, typename Call>
    Answer callFirmware(const std::shared_ptr<Gadget>& gadget, uint64_t generation, Call call);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Gadget>> gadgets_;
    std::map<std::string, int> counters_;
    std::vector<std::string> shutDowns_;

    std::mutex eventMutex_;  // one event at a time, in order
    std::mutex listenersMutex_;
    std::map<int, std::shared_ptr<std::function<void(const DeviceEvent&)>>> listeners_;
    int nextListener_ = 1;

    std::mutex hangMutex_;
    std::condition_variable hangReleased_;
    uint64_t releaseEpoch_ = 0;
    int hanging_ = 0;
};

}  // namespace devices

namespace devicestest {
// The in-process machine; calling it makes this process's stand-ins use it (instead of the
// camera-sim daemon). The system's code never calls this.
devices::Machine& machine();
// After a subscription: true once the machine's events reach this process, at once for the
// in-process machine, once camera-sim has confirmed the subscription for a shared one, which
// is waited for at most `limit`. For tests that change the machine only then.
bool eventsReachThisProcess(std::chrono::milliseconds limit);
}  // namespace devicestest
