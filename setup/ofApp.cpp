#include "ofApp.h"

#include <algorithm>

#include "ServiceInstall.h"
#include "WizardLayout.h"

ofApp::ofApp()
    : settings(AppSettings::Program::wizard, [this] { settingsFollowUp(); }),
      portal(urlLoader, settings, PortalClient::StatusLine::notLogged) {}

ofApp::~ofApp() = default;

const WizardTheme* ofApp::newTheme() {
    themes.push_back(std::make_unique<WizardTheme>());
    return themes.back().get();
}

void ofApp::setup() {
    // 1. Window.
    ofSetVerticalSync(true);
    ofSetWindowTitle("Pelorin");
    ofEnableSmoothing();

    // 2. Log.
    ofSetLogLevel(verboseLogging ? OF_LOG_NOTICE : OF_LOG_ERROR);
    ofLogToFile("output.log", true);

    // 3. Escape does not end the program.
    ofSetEscapeQuitsApp(false);

    // 4. Start values.
    screen = GETTING_STARTED;
    wizardError = NONE;
    settings.configured = false;
    settings.clientID.clear();
    settings.secret.clear();
    portal.accessToken.clear();
    portal.rooms.clear();
    settings.roomName.clear();
    settings.roomId.clear();
    selectedRoom = -1;
    cameraOk = true;
    cameraCheckIntervalMs = 3000;
    lastCameraCheckMs = 0;
    settings.autoBookMinutes = kFirstRunMinutes;
    settings.autoReleaseMinutes = kFirstRunMinutes;
    portal.portalOk = true;
    portal.noInternet = false;
    settings.settingsDoc = nlohmann::json();

    // 5. URL listener, quiet widgets, white background.
    ofRegisterURLNotification(this);
    ofxDatGuiLog::quiet();
    ofBackgroundHex(0xFFFFFF, 255);

    // 6. Pictures.
    for (int i = 0; i < 4; ++i) {
        ofImage& icon = icons[size_t(i)];
        icon.load("g/" + std::to_string(i) + ".png");
        icon.resize(int(icon.getWidth() * 0.75f), int(icon.getHeight() * 0.75f));
        icon.setAnchorPercent(0.5f, 0.8f);
    }
    logo.load("g/l1.png");
    logo.setAnchorPercent(0.5f, 0.5f);
    smallLogo = logo;
    smallLogo.resize(int(logo.getWidth() * 0.4f), int(logo.getHeight() * 0.4f));
    smallLogo.setAnchorPercent(0.5f, 0.5f);

    // 7. Fonts: antialiased, characters 32 to 255.
    smallFont.load("g/NotoSans-Regular.ttf", 9, true, true);
    bodyFont.load("g/NotoSans-Regular.ttf", 11, true, true);
    smallBoldFont.load("g/NotoSans-Bold.ttf", 9, true, true);
    headingFont.load("g/NotoSans-Bold.ttf", 11, true, true);
    titleFont.load("g/NotoSans-Bold.ttf", 27, true, true);

    // 8. Widgets.
    createWidgets();

    // 9. Settings.
    if (!argClientID.empty()) {
        loadSettingsFromArguments();
    } else {
        loadSettings();
    }
}

void ofApp::loadSettings() {
    settings.loadSettings();
    settleStart(nullptr);
}

namespace {

// data.bin's document and the valid record it holds, its minutes clamped as at a load; false
// when it holds none. A file that does not read as settings leaves no document, as at a load.
bool readOnFile(nlohmann::json& doc, SavedSettings& onFile) {
    std::string text;
    std::string error;
    if (!readSettingsFile(kSettingsFileName, text, error) ||
        !parseSettingsText(text, doc, onFile, error) || !onFile.isValid()) {
        return false;
    }
    onFile.autoReleaseMinutes = std::clamp(onFile.autoReleaseMinutes, kMinutesMin, kMinutesMax);
    onFile.autoBookMinutes = std::clamp(onFile.autoBookMinutes, kMinutesMin, kMinutesMax);
    return true;
}

}  // namespace

void ofApp::loadSettingsFromArguments() {
    ofLogNotice() << ofGetTimestampString() << " CHECKING FOR ARGUMENTS";
    // The members of data.bin that the wizard does not write stay in every save, also in the
    // one at start.
    SavedSettings onFile;
    const bool recordOnFile = readOnFile(settings.settingsDoc, onFile);
    settings.clientID = argClientID;
    settings.secret = argSecret;
    settings.roomId = argRoomId;
    settings.roomName = argRoomName;
    settings.autoReleaseMinutes = argAutoReleaseMinutes;
    settings.autoBookMinutes = argAutoBookMinutes;
    validateSettings();
    settleStart(recordOnFile ? &onFile : nullptr);
}

void ofApp::settleStart(const SavedSettings* onFile) {
    if (!settings.configured) {
        // Settings that failed their check left their minutes here; a first run starts from
        // the minutes the sliders show.
        settings.autoBookMinutes = kFirstRunMinutes;
        settings.autoReleaseMinutes = kFirstRunMinutes;
        return;
    }
    // Settings from the command line are in force once saved; until then the service runs what
    // data.bin holds, when it holds a record.
    if (onFile && !savedAtStart) {
        static_cast<SavedSettings&>(settings) = *onFile;
    }
    record = settings;
}

void ofApp::dropEdits() {
    if (settings.configured) {
        static_cast<SavedSettings&>(settings) = record;
    }
}

void ofApp::showScreen(WizardScreen next) {
    retryOpensRoomStep = false;
    saveFailure = SaveFailure::none;
    screen = next;
}

void ofApp::validateSettings() {
    settings.validateSettings();
}

bool ofApp::saveSettings() {
    return settings.saveSettings();
}

void ofApp::settingsFollowUp() {
    screen = DONE;
    clientIdInput->setText(settings.clientID);
    secretInput->setText(settings.secret);
    roomDropdown->setLabel(settings.roomName);
    roomLabel->setLabel(settings.roomName);
    // With the change events on, the slider handler writes each value back into its field.
    releaseSlider->setValue(settings.autoReleaseMinutes, true);
    bookSlider->setValue(settings.autoBookMinutes, true);
    bool cameraFound = zazuVive.connectCamera();
    if (!requestToken()) {
        return;
    }
    requestRooms();
    // A failed save must not restart the service as if the new settings were in place.
    if (cameraFound && saveSettings()) {
        savedAtStart = true;
        installService();
    }
}

void ofApp::createWidgets() {
    const ofColor white = ofColor::fromHex(0xFFFFFF);
    const ofColor black = ofColor::fromHex(0x000000);

    nextButton = std::make_unique<ofxDatGuiButton>("NEXT");
    nextButton->setTheme(newTheme());
    placeWidget(*nextButton, kNextButtonPlace, 1.0f);
    nextButton->setBackgroundColors(ofColor::fromHex(0x0000FE), ofColor::fromHex(0x0032C6),
                                    ofColor::fromHex(0x0032C6));
    nextButton->setLabelColor(white);
    nextButton->setLabelAlignment(ofxDatGuiAlignment::CENTER);
    nextButton->onButtonEvent(this, &ofApp::onButtonEvent);

    backButton = std::make_unique<ofxDatGuiButton>("BACK");
    backButton->setTheme(newTheme());
    placeWidget(*backButton, kBackButtonPlace, 1.0f);
    backButton->setBackgroundColors(white, ofColor::fromHex(0xEEEEEE), ofColor::fromHex(0xEEEEEE));
    backButton->setBorder(black, 1);
    backButton->setLabelColor(black);
    backButton->setLabelAlignment(ofxDatGuiAlignment::CENTER);
    backButton->onButtonEvent(this, &ofApp::onButtonEvent);

    clientIdInput = std::make_unique<ofxDatGuiTextInput>("", "");
    clientIdInput->setTheme(newTheme());
    placeWidget(*clientIdInput, kClientIdInputPlace, 0);
    clientIdInput->setFocused(true);
    clientIdInput->onTextInputEvent(this, &ofApp::onTextInputEvent);

    secretInput = std::make_unique<ofxDatGuiTextInput>("", "");
    secretInput->setTheme(newTheme());
    placeWidget(*secretInput, kSecretInputPlace, 0);
    // The secret is never shown: one mark per character.
    secretInput->setMasked(true);
    secretInput->onTextInputEvent(this, &ofApp::onTextInputEvent);

    roomDropdown = std::make_unique<ofxDatGuiButton>("Select a room");
    roomDropdown->setTheme(newTheme());
    placeWidget(*roomDropdown, kRoomDropdownPlace, 1.0f);
    roomDropdown->setLabelAlignment(ofxDatGuiAlignment::LEFT);
    roomDropdown->onButtonEvent(this, &ofApp::onButtonEvent);

    roomList = std::make_unique<ofxDatGuiScrollView>("Select a room", kRoomListVisibleRows);
    roomList->setTheme(newTheme());
    placeWidget(*roomList, kRoomListPlace, 0);
    roomList->setBackgroundColor(white);
    dropdownOpen = false;
    roomList->onScrollViewEvent(this, &ofApp::onScrollViewEvent);

    // The sliders show what the minute fields hold until settings are loaded.
    bookSlider = std::make_unique<ofxDatGuiSlider>("", kMinutesMin, kMinutesMax, kFirstRunMinutes);
    bookSlider->setTheme(newTheme());
    placeWidget(*bookSlider, kBookSliderPlace, 0);
    bookSlider->setPrecision(0);
    bookSlider->onSliderEvent(this, &ofApp::onSliderEvent);

    releaseSlider =
        std::make_unique<ofxDatGuiSlider>("", kMinutesMin, kMinutesMax, kFirstRunMinutes);
    releaseSlider->setTheme(newTheme());
    placeWidget(*releaseSlider, kReleaseSliderPlace, 0);
    releaseSlider->setPrecision(0);
    releaseSlider->onSliderEvent(this, &ofApp::onSliderEvent);

    roomLabel = std::make_unique<ofxDatGuiLabel>("");
    roomLabel->setTheme(newTheme());
    placeWidget(*roomLabel, kRoomLabelPlace, 0);
}

void ofApp::update() {
    switch (screen) {
        case GETTING_STARTED:
            nextButton->update(true);
            break;
        case CONNECT:
            if (wizardError == NONE || wizardError == TOKEN_FAILED) {
                clientIdInput->update(true);
                secretInput->update(true);
            }
            nextButton->update(true);
            backButton->update(true);
            break;
        case SELECT_ROOM:
            roomDropdown->update(true);
            if (dropdownOpen) {
                roomList->update(true);
            }
            nextButton->update(true);
            backButton->update(true);
            break;
        case CONFIGURE:
            bookSlider->update(true);
            releaseSlider->update(true);
            nextButton->update(true);
            backButton->update(true);
            break;
        case DONE: {
            // The stored time is 32 bits; the difference is taken in 32 bits as well, so that
            // the period holds after the clock passes 2^31 ms.
            uint32_t now = uint32_t(ofGetElapsedTimeMillis());
            if (now - uint32_t(lastCameraCheckMs) > uint32_t(cameraCheckIntervalMs)) {
                lastCameraCheckMs = int32_t(now);
                cameraOk = zazuVive.connectCamera();
            }
            nextButton->update(true);
            backButton->update(true);
            break;
        }
        default:
            break;
    }
}

bool ofApp::requestToken() {
    // Exactly as they stand: no trimming, no check.
    settings.clientID = clientIdInput->getText();
    settings.secret = secretInput->getText();
    sentClientID = settings.clientID;
    sentSecret = settings.secret;
    return portal.requestToken();
}

bool ofApp::requestRooms() {
    RoomResource picked;
    if (selectedRoom >= 0 && size_t(selectedRoom) < portal.rooms.size()) {
        picked = portal.rooms[size_t(selectedRoom)];
    }
    // The token is the one last requested: a list read with it for other credentials takes the
    // old list's place, and no room of that one is offered any more.
    const bool replaces = !portal.rooms.empty() && !portal.roomsBelongTo(sentClientID, sentSecret);
    if (!portal.requestRooms()) {
        return false;  // roomList keeps its items
    }
    // Item i names entry i of rooms, so a click on it picks that entry.
    roomList->clear();
    for (const RoomResource& room : portal.rooms) {
        roomList->add(room.name);
    }
    if (replaces) {
        selectedRoom = -1;
        roomDropdown->setLabel("Select a room");
    } else if (selectedRoom >= 0) {
        // New names merge in by name, so positions move: the choice follows its room (the older
        // entry stays on a merge), and the room saved is the one the chooser shows.
        selectedRoom = roomIndex(picked.name, picked.email);
    }
    return true;
}

bool ofApp::installService() {
    return installServiceFrom(ofFilePath::getCurrentExeDir());
}

void ofApp::exit() {
    ofUnregisterURLNotification(this);
}

void ofApp::dragEvent(ofDragInfo /*dragInfo*/) {}

void ofApp::urlResponse(ofHttpResponse& /*response*/) {}
