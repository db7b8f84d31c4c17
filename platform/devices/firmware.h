#pragma once
// The device side of property calls and USB transfers, and what a device may ask of the machine
// it is plugged into (its clock, a hang, an unplug).

#include <cstdint>
#include <vector>

#include "device_model.h"

namespace devices {

class MachinePort {
public:
    virtual ~MachinePort() = default;
    virtual uint64_t now() = 0;
    // Blocks the calling thread for `milliseconds` of the stand-in clock (forever when
    // negative), until the hang is released, or until the device is unplugged. False when the
    // device was unplugged meanwhile.
    virtual bool hang(int64_t milliseconds) = 0;
    // Unplugs the device as soon as the current call returns; the call then fails.
    virtual void requestUnplug() = 0;
    // Unplugs the device once the current call has returned its answer, which stands.
    virtual void unplugAfterAnswer() = 0;
};

class Firmware {
public:
    virtual ~Firmware() = default;
    // A property call on an extension-unit node with the given unit GUID (a GET or a SET).
    virtual PropertyAnswer extensionUnit(MachinePort& port, uint32_t id, uint32_t flags,
                                         const std::vector<uint8_t>& in, uint32_t outSize) = 0;
    virtual UsbAnswer control(MachinePort& port, const UsbSetup& setup,
                              const std::vector<uint8_t>& out) = 0;
    virtual UsbAnswer descriptor(MachinePort& port, uint8_t type, uint8_t index, uint16_t language,
                                 uint32_t maxLength) = 0;
    // The shut-down of the device's media source (once per media source).
    virtual Status shutDown(MachinePort& port) = 0;
    // The device was plugged in again: volatile state starts afresh.
    virtual void powerOn(uint64_t now) = 0;
};

}  // namespace devices
