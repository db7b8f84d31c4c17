#pragma once
// The setup wizard's application object: its state, pictures, fonts and widgets; the kit's
// main loop calls setup once, then update and draw each frame, then exit.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "AppSettings.h"
#include "PortalClient.h"
#include "WizardTheme.h"
#include "ofMain.h"
#include "ofxDatGui.h"
#include "ofxZazuVive.h"
#include "wizard_values.h"

class ofApp : public ofBaseApp {
public:
    ofApp();
    ~ofApp() override;
    void setup() override;
    void update() override;
    void draw() override;
    void exit() override;
    using ofBaseApp::keyPressed;
    void keyPressed(ofKeyEventArgs& key) override;
    void mousePressed(int x, int y, int button) override;
    void dragEvent(ofDragInfo dragInfo) override;

    void onButtonEvent(ofxDatGuiButtonEvent e);
    void onScrollViewEvent(ofxDatGuiScrollViewEvent e);
    void onSliderEvent(ofxDatGuiSliderEvent e);
    void onTextInputEvent(ofxDatGuiTextInputEvent e);
    void urlResponse(ofHttpResponse& response) override;

    void drawSidebar();
    void drawStatusIcon(int32_t x, int32_t y, int32_t kind);

    // The portal requests with the wizard's additions: the credentials come from the two
    // inputs, and a read room list refills roomList; one that replaced another's leaves no room
    // picked.
    bool requestToken();
    bool requestRooms();
    // Registers, restarts and starts the service beside the wizard; false when it could not be
    // created or found, or not started.
    bool installService();

    // The settings at start: from data.bin, or from the command line; each ends in
    // validateSettings, whose follow-up for valid settings opens the status screen, fills the
    // widgets, checks camera and portal and, with both there, saves and installs.
    void loadSettings();
    void loadSettingsFromArguments();
    void validateSettings();
    // Writes data.bin; false (and logged) when it could not be written.
    bool saveSettings();

    // The places of the links drawn on the pages, edges included, in window pixels; their right
    // edges follow the drawn widths of the portal host and the support address.
    using HitBox = WizardRect;
    HitBox portalLinkBox() const;
    HitBox credentialsMailBox() const;
    HitBox errorPageMailBox() const;
    HitBox closingPageMailBox() const;

    ofURLFileLoader urlLoader;
    ofxZazuVive zazuVive;
    WizardScreen screen = GETTING_STARTED;
    WizardError wizardError = NONE;
    // clientID, secret, roomName, roomId, the minutes, configured, settingsDoc: once configured,
    // the open step's edits; the rest of the wizard is the record.
    AppSettings settings;
    // What data.bin holds, the settings in force once configured. A step's edits join it only
    // through that step's save; leaving a step otherwise drops them.
    SavedSettings record;
    // accessToken, rooms, portalOk, noInternet
    PortalClient portal;
    int32_t selectedRoom = -1;
    // What failed in the open step's last NEXT: its save, or the restart of the service after it.
    enum class SaveFailure { none, settingsNotSaved, serviceNotRestarted };
    SaveFailure saveFailure = SaveFailure::none;
    bool cameraOk = true;
    int32_t cameraCheckIntervalMs = 3000;
    int32_t lastCameraCheckMs = 0;

private:
    // Each widget's own theme; declared before the widgets, so it outlives them.
    std::vector<std::unique_ptr<WizardTheme>> themes;

public:
    std::unique_ptr<ofxDatGuiButton> nextButton;
    std::unique_ptr<ofxDatGuiButton> backButton;
    std::unique_ptr<ofxDatGuiTextInput> clientIdInput;
    std::unique_ptr<ofxDatGuiTextInput> secretInput;
    std::unique_ptr<ofxDatGuiButton> roomDropdown;
    bool dropdownOpen = false;
    std::unique_ptr<ofxDatGuiScrollView> roomList;
    std::unique_ptr<ofxDatGuiSlider> bookSlider;
    std::unique_ptr<ofxDatGuiSlider> releaseSlider;
    std::unique_ptr<ofxDatGuiLabel> roomLabel;
    ofImage logo;
    ofImage smallLogo;
    std::array<ofImage, 4> icons;
    ofTrueTypeFont smallFont;
    ofTrueTypeFont bodyFont;
    ofTrueTypeFont smallBoldFont;
    ofTrueTypeFont headingFont;
    ofTrueTypeFont titleFont;

private:
    void settingsFollowUp();
    // After the settings of the start were checked: what is in force from then on. onFile: the
    // record data.bin holds, when the settings came from the command line.
    void settleStart(const SavedSettings* onFile);
    // Leaving the open step without its save: once configured, its edits give way to the record.
    void dropEdits();
    // Every move to another page, and every jump of the menu or a link, goes through here:
    // leaving a page ends what it stood for and what it said had failed.
    void showScreen(WizardScreen next);
    void onNext();
    // The token for the inputs' credentials, then the room list; wizardError says which failed.
    bool connectPortal();
    // The room step, with the rooms of the credentials in force.
    void openRoomStep();
    // The room step with the list in hand: with the list of the credentials in force the chooser
    // shows the room in force; an account change's list leaves no room picked.
    void showRoomStep();
    // saveSettings, then installService when the save succeeded; true when both did, else
    // saveFailure says which failed.
    bool saveAndInstall();
    // The position in rooms of the room with this name and e-mail identifier; -1 when it is not
    // listed.
    int32_t roomIndex(const std::string& name, const std::string& email) const;
    const WizardTheme* newTheme();
    void createWidgets();

    bool savedAtStart = false;
    // The account step shows the room step's failure to get its list: its RETRY with the
    // credentials in force goes on to the room step and saves nothing. Until the page is left.
    bool retryOpensRoomStep = false;
    // The credentials of the last token request, so that only other texts count as edits.
    std::string sentClientID;
    std::string sentSecret;

    void drawWelcome();
    void drawCredentials();
    void drawErrorPage();
    void drawRoomScreen();
    void drawThresholds();
    void drawClosingPage();
    void drawStatusScreen();
    void drawSaveFailure();
    // Text with a one-pixel line 3 pixels below the baseline from x + underlineFrom for
    // underlineWidth pixels, in the text's colour.
    void drawUnderlined(const ofTrueTypeFont& font, const std::string& text, float x, float y,
                        float underlineFrom, float underlineWidth);
    void setButtonLabels(const std::string& next, const std::string& back);
};
