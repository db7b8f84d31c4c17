#pragma once
// The process-wide caches of activated media sources, guarded by cacheLock: a camera's media
// source stays alive between opens until a removal, a close with shut-down or the end of the
// manager that opened it shuts it down.

#include <windows.h>
#include <mfidl.h>

#include <map>
#include <string>

// Guards both caches.
extern CRITICAL_SECTION cacheLock;
// Device identifier -> media source; holds the one reference that activation returned.
extern std::map<std::string, IMFMediaSource*> mediaSourceCache;
// Lower-cased video-capture symbolic link -> device identifier.
extern std::map<std::string, std::string> deviceCache;

class MediaSourceCache {
public:
    // The cached source of the camera, activated when there is none. The caller gets a
    // reference of its own and releases it: a removal may shut the cached one down meanwhile.
    // Null at once, without an activation, while an earlier source of the camera is still
    // shutting down after its time-out.
    static IMFMediaSource* getMediaSource(std::string deviceId, std::string symbolicLink,
                                          IMFActivate* source);
    // Whether the camera of the link (any letter case) still has its source in the cache.
    static bool hasMediaSource(const std::string& symbolicLink);
};

// Each byte mapped with the C library's tolower.
std::string lowerCaseLink(const std::string& link);

// Shuts the camera's media source down and forgets it; takes a symbolic link or the interface
// path of a removal notification, in any letter case.
void shutDownMediaSource(std::string symbolicLink);
