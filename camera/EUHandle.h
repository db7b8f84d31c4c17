#pragma once
// One open extension unit of a camera. Counted: the owner's reference from openEU plus one per
// running property worker; whoever drops the last one releases the control and frees it.

#include <windows.h>
#include <ks.h>
#include <ksproxy.h>

#include <atomic>
#include <cstdint>
#include <string>

struct EUHandle {
    GUID xuGuid;
    ULONG nodeId = 0;
    IKsControl* control = nullptr;
    std::atomic<int32_t> refCount{1};
    // As the source reported it, not lower-cased.
    std::string symbolicLink;
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string serialNumber;
    std::string friendlyName;
};

// Drops one reference (shutting the camera's media source down first when asked) and sets the
// caller's pointer to null.
void releaseEUHandle(EUHandle*& handle, bool shutDown);
