#pragma once
// The wizard's screens and errors, its fixed texts and the process-wide values that the
// command line fills before the application object exists.

#include <cstdint>
#include <string>
#include <vector>

typedef int32_t WizardScreen;
enum : WizardScreen { GETTING_STARTED = 0, CONNECT = 1, SELECT_ROOM = 2, CONFIGURE = 3, DONE = 4 };

typedef int32_t WizardError;
enum : WizardError { NONE = 0, NO_CAMERA = 1, TOKEN_FAILED = 2, ROOMS_FAILED = 3 };

// Minutes the sliders show and the two minute fields hold before any settings are known.
const int32_t kFirstRunMinutes = 1;

extern const std::vector<std::string> stepLabels;
extern const std::vector<std::string> menuLabels;
extern const std::string supportAddress;

extern std::string argClientID;
extern std::string argSecret;
extern std::string argRoomName;
extern std::string argRoomId;
extern int32_t argAutoBookMinutes;
extern int32_t argAutoReleaseMinutes;
extern bool verboseLogging;
