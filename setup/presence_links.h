#pragma once
// The wizard's links to the shared presence parts: the camera wrapper, the portal's room
// record and host. These are narrow local forms with the real names, to be replaced by the
// shared headers (ofxZazuVive.h, RoomResource.h, PortalClient.h) when they join this tree.

#include <functional>
#include <string>

#include "pelorin_build_settings.h"

inline constexpr char portalHost[] = PELORIN_PORTAL_HOST;

struct RoomResource {
    std::string name;   // display name
    std::string email;  // e-mail identifier; the chosen room's roomId
};

class ofxZazuVive {
public:
    // True when a camera is connected.
    bool connectCamera();

    // Test control: the answer connectCamera gives (no camera when unset).
    static void setCameraProbe(std::function<bool()> probe);
};
