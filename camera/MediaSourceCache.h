#pragma once
// The process-wide caches of activated media sources, guarded by cacheLock.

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

// Each byte mapped with the C library's tolower.
std::string lowerCaseLink(const std::string& link);
