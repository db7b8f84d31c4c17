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

// The layout, in pixels of the 800 by 540 window from its top left corner.
struct WizardRect {
    int x0, y0, x1, y1;  // edges included
    constexpr bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
// A widget's top left corner and width; its height is the theme's row height.
struct WidgetPlace {
    int x, y, width;
};
constexpr int kWidgetRowHeight = 40;
constexpr WidgetPlace kNextButtonPlace{658, 476, 110};
constexpr WidgetPlace kBackButtonPlace{524, 476, 110};
constexpr WidgetPlace kClientIdInputPlace{256, 308, 432};
constexpr WidgetPlace kSecretInputPlace{256, 384, 432};
constexpr WidgetPlace kRoomDropdownPlace{256, 230, 432};
constexpr WidgetPlace kRoomListPlace{256, 270, 432};
constexpr int kRoomListVisibleRows = 5;
constexpr WidgetPlace kBookSliderPlace{288, 236, 432};
constexpr WidgetPlace kReleaseSliderPlace{288, 362, 432};
constexpr WidgetPlace kRoomLabelPlace{256, 230, 380};
constexpr int kMinutesMin = 1;
constexpr int kMinutesMax = 15;

// The home menu's entries, once configured.
constexpr WizardRect kHomeEntry{31, 95, 111, 109};
constexpr WizardRect kAccountEntry{31, 135, 135, 149};
constexpr WizardRect kRoomEntry{31, 175, 95, 189};
constexpr WizardRect kPresenceEntry{31, 215, 169, 229};
// The status screen's links.
constexpr WizardRect kOtherRoomLink{257, 278, 399, 294};
constexpr WizardRect kThresholdsLink{257, 419, 358, 430};
// Where the links drawn on the pages begin, and their rows: the portal link of the credentials
// screen and the support address on the credentials screen, the error page and the closing
// page. Each right edge follows the drawn width of the portal host or the address.
constexpr WizardRect kPortalLinkStart{257, 254, 257, 269};
constexpr WizardRect kCredentialsMailStart{552, 431, 552, 444};
constexpr WizardRect kErrorPageMailStart{507, 372, 507, 384};
constexpr WizardRect kClosingPageMailStart{293, 260, 293, 273};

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
