// The wizard's pages, drawn once per frame from its state.
#include "ofApp.h"

namespace {

// Colours as 24-bit RGB values for ofSetHexColor; a name says where its colour is used, not that
// it is used only there.
const int kBlack = 0x000000;
const int kWhite = 0xFFFFFF;
const int kDark = 0x212121;
const int kCheckGreen = 0x1FB260;
const int kAlertRed = 0xFF0909;
const int kHelpGrey = 0xBDBDBD;
const int kLinkBlue = 0x0022E0;
const int kStepToCome = 0x616161;
const int kBoxGrey = 0xEEEEEE;
const int kBulletGrey = 0xE0E0E0;

// The colour is set and left in place, so drawing that follows (such as the underline
// drawUnderlined adds) takes the same colour unless it sets its own.
void text(const ofTrueTypeFont& font, int hexColor, const std::string& s, float x, float y) {
    ofSetHexColor(hexColor);
    font.drawString(s, x, y);
}

}  // namespace

// The welcome page is the only page without the sidebar. The account step shows its form for NONE
// and TOKEN_FAILED, and the error page for any other error (NO_CAMERA, ROOMS_FAILED). DONE is the
// status screen once configured; on a first run it is the closing page.
void ofApp::draw() {
    switch (screen) {
        case GETTING_STARTED:
            drawWelcome();
            break;
        case CONNECT:
            if (wizardError == NONE || wizardError == TOKEN_FAILED) {
                drawCredentials();
            } else {
                drawErrorPage();
            }
            break;
        case SELECT_ROOM:
            drawRoomScreen();
            break;
        case CONFIGURE:
            drawThresholds();
            break;
        case DONE:
            if (settings.configured) {
                drawStatusScreen();
            } else {
                drawClosingPage();
            }
            break;
        default:
            break;
    }
}

// The line takes the colour already set by the caller. The help lines pass the lead-in's width as
// underlineFrom, so only the address is underlined: a lead-in 300 pixels wide in a 460-pixel line
// drawn at x 256 underlines from 556 to 716.
void ofApp::drawUnderlined(const ofTrueTypeFont& font, const std::string& s, float x, float y,
                           float underlineFrom, float underlineWidth) {
    font.drawString(s, x, y);
    ofPushStyle();
    ofSetLineWidth(1);
    ofDrawLine(x + underlineFrom, y + 3, x + underlineFrom + underlineWidth, y + 3);
    ofPopStyle();
}

void ofApp::setButtonLabels(const std::string& next, const std::string& back) {
    nextButton->setLabel(next);
    backButton->setLabel(back);
}

// Kind 0 is a green check whose stroke reaches from x - 10 to x + 5. Every other value is a red
// exclamation mark inside an unfilled circle of radius 10 centred on x, y.
void ofApp::drawStatusIcon(int32_t x, int32_t y, int32_t kind) {
    ofPushStyle();
    if (kind == 0) {
        ofSetHexColor(kCheckGreen);
        ofDrawLine(x - 5, y + 5, x + 5, y - 5);
        ofDrawLine(x - 5, y + 5, x - 10, y);
    } else {
        ofSetHexColor(kAlertRed);
        ofSetLineWidth(2);
        ofDrawLine(x, y + 1, x, y - 6);
        ofDrawLine(x, y + 3, x, y + 5);
        ofNoFill();
        ofDrawCircle(x, y, 10);
    }
    ofPopStyle();
}

// The dark column is 224 pixels wide and as tall as the window, whatever page is open.
void ofApp::drawSidebar() {
    ofPushStyle();
    ofFill();
    ofSetHexColor(kDark);
    ofDrawRectangle(0, 0, 224, float(ofGetHeight()));
    ofPopStyle();

    if (!settings.configured) {
        // Five step labels at y 48, 88 … 208. The index is compared with screen as a number, so
        // each earlier step gets a check, the open step gets bold text and a dot, and later steps
        // are greyed.
        for (int i = 0; i <= 4; ++i) {
            float y = 48 + 40 * i;
            const std::string& name = stepLabels[size_t(i)];
            if (i < screen) {
                text(smallFont, kWhite, name, 56, y);
                ofPushStyle();
                ofSetHexColor(kCheckGreen);
                ofDrawLine(35, y, 45, y - 10);
                ofDrawLine(35, y, 30, y - 5);
                ofPopStyle();
            } else if (i == screen) {
                text(smallBoldFont, kWhite, name, 56, y);
                ofPushStyle();
                ofFill();
                ofSetHexColor(kWhite);
                ofDrawCircle(40, y - 5, 2);
                ofPopStyle();
            } else {
                text(smallFont, kStepToCome, name, 56, y);
            }
        }
        return;
    }

    ofSetHexColor(kWhite);
    smallLogo.draw(112, 50);
    // The status screen highlights menu entry 0. Any other screen highlights the entry whose index
    // equals its value, so the enum order has to match menuLabels.
    int current = screen == DONE ? 0 : screen;
    for (int i = 0; i <= 3; ++i) {
        float y = 110 + 40 * i;
        ofSetHexColor(kWhite);
        icons[size_t(i)].draw(40, y);
        text(i == current ? smallBoldFont : smallFont, kWhite, menuLabels[size_t(i)], 61, y);
    }
}

void ofApp::drawWelcome() {
    float w = float(ofGetWidth());
    float h = float(ofGetHeight());
    ofPushStyle();
    ofFill();
    ofSetHexColor(kDark);
    ofDrawRectangle(0, 0, w, h);
    ofPopStyle();

    ofSetHexColor(kWhite);
    // The lines below are centred across the window: x = (w - width) / 2, so a 600-pixel line in
    // an 800-pixel window starts at 100.
    logo.draw(w * 0.5f, h * 0.3f);
    const std::pair<const char*, float> lines[] = {
        {"Integrate your Rezod Zazuvive camera with Tavro and automate meeting room management.",
         334},
        {"Before you begin, please make sure that you have a Tavro portal account", 390},
        {"with a paired Tavro device and a Rezod Zazuvive camera.", 414},
    };
    for (const auto& line : lines) {
        text(bodyFont, kWhite, line.first, (w - bodyFont.stringWidth(line.first)) * 0.5f,
             line.second);
    }

    // Set again every frame because other pages relabel or disable this button: the closing page
    // shows FINISH and the status screen disables it.
    nextButton->setLabel("NEXT");
    nextButton->setEnabled(true);
    nextButton->draw();
}

void ofApp::drawCredentials() {
    drawSidebar();
    text(titleFont, kBlack, "Connect Tavro", 256, 56);
    text(bodyFont, kBlack,
         "First, we need to connect your Tavro account with the Rezod\nZazuvive camera.", 256, 120);
    text(bodyFont, kBlack,
         "In order to do so, please visit the integrations section of your\nTavro portal, copy "
         "the authentication token and paste it in the field\nbelow.",
         256, 174);
    text(bodyFont, kBlack, "You can visit your Tavro portal account here:", 256, 248);
    // portalLinkBox builds the same string, so its click area ends where this drawn link ends;
    // change both together.
    std::string link = std::string("https://") + portalHost + "/settings/integrations/";
    ofSetHexColor(kLinkBlue);
    drawUnderlined(bodyFont, link, 256, 266, 0, bodyFont.stringWidth(link));

    text(bodyFont, kBlack, "Client ID:", 256, 300);
    clientIdInput->draw();
    text(bodyFont, kBlack, "Secret:", 256, 376);
    secretInput->draw();

    // After a refused token request, both inputs get a red mark. The network hint appears only
    // when the portal client saw no connection.
    if (wizardError == TOKEN_FAILED) {
        drawStatusIcon(667, 328, 1);
        drawStatusIcon(667, 404, 1);
        if (portal.noInternet) {
            text(smallFont, kAlertRed, "Please check your internet connection.", 256, 510);
        }
    }

    std::string leadIn = "Unable to find the correct token? Reach out to us at ";
    std::string help = leadIn + supportAddress;
    float from = smallFont.stringWidth(leadIn);
    ofSetHexColor(kHelpGrey);
    drawUnderlined(smallFont, help, 256, 442, from, smallFont.stringWidth(help) - from);
    drawSaveFailure();

    // NEXT is enabled only when the client ID has at least 40 characters and the secret at least
    // 128; a 39-character ID keeps it disabled.
    nextButton->setEnabled(clientIdInput->getText().size() >= 40 &&
                           secretInput->getText().size() >= 128);
    backButton->setEnabled(true);
    // Once configured, NEXT saves, and BACK cancels: it drops the step's edits and returns to the
    // status screen.
    if (settings.configured) {
        setButtonLabels("SAVE", "CANCEL");
    } else {
        setButtonLabels("NEXT", "BACK");
    }
    nextButton->draw();
    backButton->draw();
}

void ofApp::drawErrorPage() {
    drawSidebar();
    // Only NO_CAMERA belongs to the first step; every other error shown here comes from the
    // account step's room request.
    text(titleFont, kBlack, wizardError == NO_CAMERA ? "Getting started" : "Connect Tavro", 256,
         56);
    text(bodyFont, kBlack, "Oh, no! It appears that something went wrong in this step.", 256, 120);
    text(bodyFont, kBlack,
         "Please review the following error, make sure you have all of the\nnecessary elements "
         "and try again.",
         256, 164);
    ofPushStyle();
    ofFill();
    ofSetHexColor(kBoxGrey);
    ofDrawRectangle(256, 216, 452, 148);
    ofPopStyle();
    text(bodyFont, kBlack,
         wizardError == NO_CAMERA
             ? "Unable to detect an active Rezod ZazuVive camera on\nthis computer"
             : "This Tavro Portal account does not have any rooms\nconnected to it",
         312, 252);
    drawStatusIcon(287, 247, 1);

    std::string leadIn = "Is the issue not going away? Let us know at ";
    std::string help = leadIn + supportAddress;
    float from = smallFont.stringWidth(leadIn);
    ofSetHexColor(kHelpGrey);
    drawUnderlined(smallFont, help, 256, 382, from, smallFont.stringWidth(help) - from);

    // The buttons are the account step's, whatever the page before set: the room step's
    // failure shows here also after the status screen, whose buttons take no clicks.
    nextButton->setLabel("RETRY");
    nextButton->setEnabled(true);
    backButton->setLabel(settings.configured ? "CANCEL" : "BACK");
    backButton->setEnabled(true);
    nextButton->draw();
    backButton->draw();
}

void ofApp::drawRoomScreen() {
    drawSidebar();
    text(titleFont, kBlack, "Select a room", 256, 56);
    text(bodyFont, kBlack, "Please select the room you want to manage automatically. ", 256, 120);
    text(bodyFont, kBlack,
         "Make sure you chose a room that has both - Tavro and Rezod\nzazuvive camera.", 256, 184);
    roomDropdown->draw();

    ofPushStyle();
    ofSetHexColor(kBlack);
    ofSetLineWidth(4);
    // The arrow is drawn by hand to the right of the dropdown button, with one shape while the
    // list is open and another while it is closed.
    if (dropdownOpen) {
        ofDrawLine(664, 247, 671, 254);
        ofDrawLine(676, 247, 669, 254);
    } else {
        ofDrawLine(666, 251, 673, 244);
        ofDrawLine(666, 249, 673, 256);
    }
    ofPopStyle();

    // Kept in step with dropdownOpen so the list is active only while it is drawn; picking a room
    // closes it through onScrollViewEvent.
    roomList->setEnabled(dropdownOpen);
    if (dropdownOpen) {
        roomList->draw();
    }
    drawSaveFailure();

    // Enabled even with no room picked: onNext does nothing on this step while selectedRoom is
    // outside the room list.
    nextButton->setEnabled(true);
    backButton->setEnabled(true);
    if (settings.configured) {
        setButtonLabels("SAVE", "CANCEL");
    } else {
        setButtonLabels("NEXT", "BACK");
    }
    nextButton->draw();
    backButton->draw();
}

void ofApp::drawThresholds() {
    drawSidebar();
    text(titleFont, kBlack, "Configure", 256, 56);
    text(bodyFont, kBlack,
         "In order to maximize the efficiency of this room, adjust certain\nthresholds on how "
         "soon should the meetings begin and end\ndepending on Rezod Zazuvive's presence "
         "detection. ",
         256, 120);

    // Each row ties a question to its slider and to the heights of its bullet and scale labels.
    // The "1 minute" and "15 minutes" labels are fixed text and are not read from the slider.
    const struct {
        const char* question;
        float questionY;
        ofxDatGuiSlider* slider;
        float bulletY;
        float scaleY;
    } rows[] = {
        {"How long does somebody need to be in a room to book it?", 208, bookSlider.get(), 204,
         290},
        {"How long does a room need to be empty before releasing it?", 334, releaseSlider.get(),
         320, 418},
    };
    for (const auto& row : rows) {
        text(bodyFont, kBlack, row.question, 288, row.questionY);
        row.slider->draw();
        ofPushStyle();
        ofFill();
        ofSetHexColor(kBulletGrey);
        ofDrawCircle(270, row.bulletY, 3);
        ofPopStyle();
        text(smallFont, kBlack, "1 minute", 270, row.scaleY);
        text(smallFont, kBlack, "15 minutes", 634, row.scaleY);
    }
    drawSaveFailure();

    nextButton->setEnabled(true);
    backButton->setEnabled(true);
    if (settings.configured) {
        setButtonLabels("SAVE", "CANCEL");
    } else {
        setButtonLabels("NEXT", "BACK");
    }
    nextButton->draw();
    backButton->draw();
}

// Below the step, in red like the credentials screen's hint; output.log has the details.
void ofApp::drawSaveFailure() {
    // saveFailure is cleared at the start of each NEXT, so this message lasts only until the next
    // attempt.
    if (saveFailure == SaveFailure::settingsNotSaved) {
        text(smallFont, kAlertRed, "The settings could not be saved.", 256, 510);
    } else if (saveFailure == SaveFailure::serviceNotRestarted) {
        text(smallFont, kAlertRed, "The service could not be restarted.", 256, 510);
    }
}

void ofApp::drawClosingPage() {
    drawSidebar();
    text(titleFont, kBlack, "That's it!", 256, 56);
    text(bodyFont, kBlack,
         "Success! Your Rezod Zazuvive camera is connected to your Tavro\naccount.", 256, 120);
    text(bodyFont, kBlack,
         "Any ad hoc meetings in " + settings.roomName +
             "\nwill be automatically taken care of by Tavro and Rezod Zazuvive.",
         256, 184);
    text(bodyFont, kBlack,
         "Should you need any assistance, please do not hesitate to contact\nus at " +
             supportAddress,
         256, 252);
    text(bodyFont, kBlack, "Good luck and happy meetings!", 256, 364);

    // FINISH goes through onNext, which sets configured, so the next frame draws the status screen
    // instead of this page. BACK is disabled and not drawn.
    nextButton->setLabel("FINISH");
    nextButton->draw();
    backButton->setEnabled(false);
}

void ofApp::drawStatusScreen() {
    drawSidebar();
    text(titleFont, kBlack, "Home", 256, 56);
    text(headingFont, kBlack, "Status:", 256, 110);
    text(bodyFont, kBlack, "Rezod Zazuvive camera.", 296, 140);
    text(bodyFont, kBlack, "Tavro portal account", 296, 170);
    // The camera icon follows cameraOk and the portal icon follows portalOk, each as the last
    // check left it.
    drawStatusIcon(276, 135, cameraOk ? 0 : 1);
    drawStatusIcon(276, 165, portal.portalOk ? 0 : 1);

    text(headingFont, kBlack, "Room:", 256, 210);
    // Relabelled every frame, so a room saved through the room step shows at once.
    roomLabel->setLabel(settings.roomName);
    roomLabel->draw();
    std::string roomLink = "Connect a different room";
    ofSetHexColor(kHelpGrey);
    // This link and "Adjust thresholds" are only drawn here; mousePressed acts on their areas only
    // while the status screen is open.
    drawUnderlined(smallFont, roomLink, 256, 290, 0, smallFont.stringWidth(roomLink));

    text(headingFont, kBlack, "Presence detection:", 256, 340);
    text(bodyFont, kBlack,
         "Auto-book the room after:\t\t\t" + std::to_string(settings.autoBookMinutes) + " minutes",
         256, 370);
    text(bodyFont, kBlack,
         "Auto-release the room after:\t\t" + std::to_string(settings.autoReleaseMinutes) +
             " minutes",
         256, 400);
    std::string thresholdsLink = "Adjust thresholds";
    ofSetHexColor(kHelpGrey);
    drawUnderlined(smallFont, thresholdsLink, 256, 430, 0, smallFont.stringWidth(thresholdsLink));

    // Neither button is drawn here, and both are disabled so they take no clicks.
    nextButton->setEnabled(false);
    backButton->setEnabled(false);
}
