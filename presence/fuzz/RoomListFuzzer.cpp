// libFuzzer entry: a device list body from the portal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PortalMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto rooms = readRoomList(std::string(reinterpret_cast<const char*>(data), size));
    if (rooms) {
        std::vector<RoomResource> kept;
        mergeRooms(kept, std::move(*rooms));
    }
    return 0;
}
