/*
 * Defines the wizard's step and menu labels, its support address from the build settings, and the
 * process-wide command-line values, which start as empty strings, zero minutes and quiet logging.
 */
#include "wizard_values.h"

#include "pelorin_build_settings.h"

const std::vector<std::string> stepLabels = {"Getting started", "Connect Tavro", "Select a room",
                                             "Configure", "Done"};
const std::vector<std::string> menuLabels = {"Home", "Tavro account", "Room", "Presence detection"};
const std::string supportAddress = PELORIN_SUPPORT_ADDRESS;

std::string argClientID;
std::string argSecret;
std::string argRoomName;
std::string argRoomId;
int32_t argAutoBookMinutes = 0;
int32_t argAutoReleaseMinutes = 0;
bool verboseLogging = false;
