// The wizard's navigation: buttons, the room list, sliders, text inputs, keys and link clicks.
#include "ofApp.h"

#include <algorithm>

namespace {

const int kReturn = 13;
const int kEscape = 27;

// A link that begins and lies where `start` says, in a line drawn from x 256 whose text ends
// with the link: it ends where the drawn text does.
ofApp::HitBox linkEndingText(const ofTrueTypeFont& font, const std::string& text,
                             const WizardRect& start) {
    return {start.x0, start.y0, 256 + int(font.stringWidth(text)), start.y1};
}

}  // namespace

ofApp::HitBox ofApp::portalLinkBox() const {
    std::string link = std::string("https://") + portalHost + "/settings/integrations/";
    return linkEndingText(bodyFont, link, kPortalLinkStart);
}

ofApp::HitBox ofApp::credentialsMailBox() const {
    return linkEndingText(smallFont,
                          "Unable to find the correct token? Reach out to us at " + supportAddress,
                          kCredentialsMailStart);
}

ofApp::HitBox ofApp::errorPageMailBox() const {
    return linkEndingText(smallFont, "Is the issue not going away? Let us know at " + supportAddress,
                          kErrorPageMailStart);
}

ofApp::HitBox ofApp::closingPageMailBox() const {
    return linkEndingText(bodyFont, "us at " + supportAddress, kClosingPageMailStart);
}

void ofApp::onButtonEvent(ofxDatGuiButtonEvent e) {
    if (e.target == nextButton.get()) {
        onNext();
    } else if (e.target == backButton.get()) {
        if (settings.configured) {
            dropEdits();
            showScreen(DONE);
        } else {
            // A first run keeps its steps' edits: they build the record.
            showScreen(std::max<WizardScreen>(GETTING_STARTED, screen - 1));
        }
    } else if (e.target == roomDropdown.get()) {
        dropdownOpen = !dropdownOpen;
    }
}

void ofApp::onNext() {
    saveFailure = SaveFailure::none;  // each NEXT tries again
    switch (screen) {
        case GETTING_STARTED:
            wizardError = zazuVive.connectCamera() ? NONE : NO_CAMERA;
            showScreen(CONNECT);
            break;
        case CONNECT:
            if (wizardError == NO_CAMERA) {
                if (zazuVive.connectCamera()) {
                    wizardError = NONE;
                }
            } else if (retryOpensRoomStep && clientIdInput->getText() == record.clientID &&
                       secretInput->getText() == record.secret) {
                // The room step's list, asked again for the credentials in force: nothing to
                // save before the room step's own SAVE.
                if (connectPortal()) {
                    showRoomStep();
                }
            } else if (connectPortal()) {
                // Other credentials: an account change. Once configured the new credentials take
                // effect only when saved together with a room of theirs and the service
                // restarted: without the room in force in their list, the room step's SAVE
                // saves both. A failed step keeps the screen.
                const bool roomListed = std::any_of(
                    portal.rooms.begin(), portal.rooms.end(),
                    [this](const RoomResource& r) { return r.email == settings.roomId; });
                if (!settings.configured) {
                    showScreen(SELECT_ROOM);
                } else if (!roomListed) {
                    showRoomStep();
                } else if (saveAndInstall()) {
                    showScreen(DONE);
                }
            }
            break;
        case SELECT_ROOM: {
            if (selectedRoom < 0 || size_t(selectedRoom) >= portal.rooms.size()) {
                break;
            }
            const RoomResource& room = portal.rooms[size_t(selectedRoom)];
            settings.roomId = room.email;
            settings.roomName = room.name;
            if (!settings.configured) {
                showScreen(CONFIGURE);
                wizardError = NONE;
            } else if (saveAndInstall()) {
                showScreen(DONE);
                wizardError = NONE;
            }
            break;
        }
        case CONFIGURE:
            if (saveAndInstall()) {
                showScreen(DONE);
                wizardError = NONE;
            }
            break;
        case DONE:
            settings.configured = true;
            wizardError = NONE;
            break;
        default:
            break;
    }
}

bool ofApp::connectPortal() {
    if (!requestToken()) {
        wizardError = TOKEN_FAILED;
    } else if (!requestRooms()) {
        wizardError = ROOMS_FAILED;
    } else {
        wizardError = NONE;
        return true;
    }
    return false;
}

// Its SAVE writes the credentials in force, so it offers only rooms read with them. Without
// such a list it asks for one as RETRY does, and a failure shows on the account step, whose
// RETRY with those credentials comes back here.
void ofApp::openRoomStep() {
    if (!portal.roomsBelongTo(settings.clientID, settings.secret)) {
        clientIdInput->setText(settings.clientID);
        secretInput->setText(settings.secret);
        if (!connectPortal()) {
            showScreen(CONNECT);
            retryOpensRoomStep = true;
            return;
        }
    }
    showRoomStep();
}

void ofApp::showRoomStep() {
    const bool listInForce = portal.roomsBelongTo(record.clientID, record.secret);
    roomDropdown->setLabel(listInForce ? settings.roomName : "Select a room");
    // The choice is the room the chooser shows, not one picked before a CANCEL.
    selectedRoom = listInForce ? roomIndex(settings.roomName, settings.roomId) : -1;
    showScreen(SELECT_ROOM);
}

// A save that failed leaves the service as it was; either failure leaves the step open and
// says so. What was saved is the record, also when the service could not be restarted.
bool ofApp::saveAndInstall() {
    if (!saveSettings()) {
        saveFailure = SaveFailure::settingsNotSaved;
        return false;
    }
    record = settings;
    if (!installService()) {
        saveFailure = SaveFailure::serviceNotRestarted;
        return false;
    }
    return true;
}

void ofApp::onScrollViewEvent(ofxDatGuiScrollViewEvent e) {
    selectedRoom = e.index;
    dropdownOpen = false;
    if (selectedRoom >= 0 && size_t(selectedRoom) < portal.rooms.size()) {
        roomDropdown->setLabel(portal.rooms[size_t(selectedRoom)].name);
    }
}

// The sliders step in whole numbers; the fields follow them.
void ofApp::onSliderEvent(ofxDatGuiSliderEvent e) {
    if (e.target == bookSlider.get()) {
        settings.autoBookMinutes = int32_t(e.value);
    } else if (e.target == releaseSlider.get()) {
        settings.autoReleaseMinutes = int32_t(e.value);
    }
}

void ofApp::onTextInputEvent(ofxDatGuiTextInputEvent e) {
    // Return reaches the wizard before the focused input, whose focus then ends with a change
    // event: only a text other than the one the refused request sent counts as an edit.
    const std::string& sent = e.target == secretInput.get() ? sentSecret : sentClientID;
    if (screen == CONNECT && wizardError == TOKEN_FAILED && e.target->getText() != sent) {
        wizardError = NONE;
    }
}

void ofApp::keyPressed(ofKeyEventArgs& key) {
    if (key.key == kReturn) {
        onButtonEvent(ofxDatGuiButtonEvent(nextButton.get()));
    } else if (key.key == kEscape) {
        onButtonEvent(ofxDatGuiButtonEvent(backButton.get()));
    }
}

int32_t ofApp::roomIndex(const std::string& name, const std::string& email) const {
    for (size_t i = 0; i < portal.rooms.size(); ++i) {
        if (portal.rooms[i].email == email && portal.rooms[i].name == name) {
            return int32_t(i);
        }
    }
    return -1;
}

void ofApp::mousePressed(int x, int y, int /*button*/) {
    const bool credentials =
        screen == CONNECT && (wizardError == NONE || wizardError == TOKEN_FAILED);
    const bool errorPage =
        screen == CONNECT && (wizardError == NO_CAMERA || wizardError == ROOMS_FAILED);
    const std::string mailto = "mailto:" + supportAddress;
    if (credentials && portalLinkBox().contains(x, y)) {
        ofLaunchBrowser(std::string("https://") + portalHost + "/settings/integrations/");
    }
    if (credentials && credentialsMailBox().contains(x, y)) {
        ofLaunchBrowser(mailto);
    }
    if (errorPage && errorPageMailBox().contains(x, y)) {
        ofLaunchBrowser(mailto);
    }
    if (screen == DONE && !settings.configured && closingPageMailBox().contains(x, y)) {
        ofLaunchBrowser(mailto);
    }
    if (!settings.configured) {
        return;
    }
    // Each jump leaves the open step: its edits are dropped and the next screen starts from the
    // record.
    const bool status = screen == DONE;
    if (kHomeEntry.contains(x, y)) {
        dropEdits();
        showScreen(DONE);
    }
    if (kAccountEntry.contains(x, y)) {
        dropEdits();
        clientIdInput->setText(settings.clientID);
        secretInput->setText(settings.secret);
        showScreen(CONNECT);
    }
    if ((status && kOtherRoomLink.contains(x, y)) || kRoomEntry.contains(x, y)) {
        dropEdits();
        openRoomStep();
    }
    if ((status && kThresholdsLink.contains(x, y)) || kPresenceEntry.contains(x, y)) {
        dropEdits();
        releaseSlider->setValue(settings.autoReleaseMinutes, true);
        bookSlider->setValue(settings.autoBookMinutes, true);
        showScreen(CONFIGURE);
    }
}
