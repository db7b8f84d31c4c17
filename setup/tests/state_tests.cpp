// The wizard's start state, its theme and the camera check of the closing and status screens.
#include <gtest/gtest.h>

#include <memory>

#include "WizardIcon.h"
#include "machine.h"
#include "ofKitTestControls.h"
#include "wizard_harness.h"

namespace {

// Checks the defaults a run opens with before any frame changes them.
TEST(WizardStart, OpensOnTheWelcomeScreenWithTheClientIdFocused) {
    WizardRun run;
    bool checked = false;
    run.once([&checked](ofApp& app) {
        checked = true;
        EXPECT_EQ(app.screen, GETTING_STARTED);
        EXPECT_EQ(app.wizardError, NONE);
        EXPECT_FALSE(app.settings.configured);
        EXPECT_TRUE(app.portal.portalOk);
        EXPECT_TRUE(app.cameraOk);
        EXPECT_FALSE(app.portal.noInternet);
        EXPECT_EQ(app.selectedRoom, -1);
        EXPECT_FALSE(app.dropdownOpen);
        EXPECT_TRUE(app.clientIdInput->getFocused());
        EXPECT_FALSE(app.secretInput->getFocused());
        EXPECT_EQ(app.roomList->getNumItems(), 0);
        EXPECT_EQ(app.roomDropdown->getLabel(), "Select a room");
        EXPECT_EQ(app.roomDropdown->getDisplayLabel(), "SELECT A ROOM");
        // What the sliders show is what the fields hold.
        EXPECT_EQ(app.bookSlider->getValue(), double(app.settings.autoBookMinutes));
        EXPECT_EQ(app.releaseSlider->getValue(), double(app.settings.autoReleaseMinutes));
        // With precision 0 the slider shows the whole number as text, equal to std::to_string of
        // the field.
        EXPECT_EQ(app.bookSlider->getDisplayValue(), std::to_string(app.settings.autoBookMinutes));
        EXPECT_EQ(app.bookSlider->getPrecision(), 0);
        EXPECT_EQ(ofGetWidth(), 800);
        EXPECT_EQ(ofGetHeight(), 540);
        auto* window = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->getVerticalSync());
        EXPECT_FALSE(ofGetBackgroundColor() != ofColor(255, 255, 255));
    });
    ASSERT_TRUE(run.run());
    EXPECT_TRUE(checked);
}

TEST(WizardStart, PicturesAreScaledAndAnchoredAsLoaded) {
    WizardRun run;
    run.once([](ofApp& app) {
        ofImage source;
        ASSERT_TRUE(source.load("g/l1.png"));
        EXPECT_EQ(app.logo.getWidth(), source.getWidth());
        // The small logo is 0.4 of the source, cut to a whole pixel: for example a 250-pixel-wide
        // source gives int(100.0), that is 100, and 251 gives int(100.4), that is 100.
        EXPECT_EQ(app.smallLogo.getWidth(), float(int(source.getWidth() * 0.4f)));
        EXPECT_EQ(app.smallLogo.getHeight(), float(int(source.getHeight() * 0.4f)));
        for (int i = 0; i < 4; ++i) {
            ofImage icon;
            ASSERT_TRUE(icon.load("g/" + std::to_string(i) + ".png"));
            // Each of the four icons is scaled by 0.75 and cut the same way, so a 30-pixel icon
            // becomes int(22.5), that is 22.
            EXPECT_EQ(app.icons[size_t(i)].getWidth(), float(int(icon.getWidth() * 0.75f)));
        }
        EXPECT_TRUE(app.titleFont.isLoaded());
        EXPECT_EQ(app.titleFont.getSize(), 27);
        EXPECT_EQ(app.smallFont.getSize(), 9);
    });
    ASSERT_TRUE(run.run());
}

TEST(WizardIcon, HoldsTheSevenSizesOfTheIconGroup) {
    // Setting the data root by hand lets relative paths resolve without a WizardRun.
    ofSetDataPathRoot("data");
    std::vector<ofPixels> group = iconGroup();
    // The sizes are listed from largest to smallest, and each image must be square with four
    // channels.
    const size_t sizes[] = {256, 128, 64, 48, 32, 24, 16};
    ASSERT_EQ(group.size(), std::size(sizes));
    for (size_t i = 0; i < group.size(); ++i) {
        EXPECT_EQ(group[i].getWidth(), sizes[i]);
        EXPECT_EQ(group[i].getHeight(), sizes[i]);
        EXPECT_EQ(group[i].getNumChannels(), 4u);
    }
}

TEST(WizardTheme, HoldsTheWizardsColoursSizesAndFont) {
    ofSetDataPathRoot("data");
    WizardTheme theme;
    const std::pair<const ofColor*, int> colours[] = {
        {&theme.color.guiBackground, 0xE5E5E5},
        {&theme.color.label, 0x000000},
        {&theme.color.icons, 0x000000},
        {&theme.color.background, 0xEEEEEE},
        {&theme.color.backgroundOnMouseOver, 0x777777},
        {&theme.color.backgroundOnMouseDown, 0x222222},
        {&theme.color.inputAreaBackground, 0xE5E5E5},
        {&theme.color.colorPicker.border, 0xE0E0E0},
        {&theme.color.slider.fill, 0x212121},
        {&theme.color.slider.text, 0x000000},
        {&theme.color.textInput.text, 0x000000},
        {&theme.color.textInput.highlight, 0xE5E5E5},
        {&theme.color.textInput.backgroundOnActive, 0xEEEEEE},
    };
    for (const auto& c : colours) {
        // getHex compares only the RGB value, so the alpha is checked on its own line. hexText
        // puts the expected value in the failure message.
        EXPECT_EQ(c.first->getHex(), c.second) << hexText(c.second);
        EXPECT_EQ(c.first->a, 255);
    }
    EXPECT_FALSE(theme.stripe.visible);
    EXPECT_EQ(theme.layout.height, 40);
    EXPECT_TRUE(theme.layout.upperCaseLabels);
    EXPECT_TRUE(theme.layout.textInput.forceUpperCase);
    EXPECT_EQ(theme.font.size, 10);
    EXPECT_EQ(theme.font.file, "g/NotoSans-Regular.ttf");
    ASSERT_TRUE(theme.font.ptr);
    EXPECT_TRUE(theme.font.ptr->isLoaded());
    EXPECT_TRUE(theme.image.radioOn && theme.image.radioOn->isAllocated());
    EXPECT_TRUE(theme.image.groupClosed && theme.image.groupClosed->isAllocated());
}

// Each camera listing logs this line once, so counting it gives the number of listings.
const char* kConnecting = "[notice ] ofxZazuVive: Connecting camera";

TEST(WizardCameraCheck, ListsCamerasEveryThreeSecondsOnTheDoneScreenUntilOneIsFound) {
    devicestest::machine().reset();
    WizardRun run;
    run.verbose = true;
    struct Seen {
        int listings;
        bool cameraOk;
        int32_t lastCheck;
    };
    std::vector<Seen> seen;
    // Each record stores how many listings have happened so far, the camera flag and the stored
    // time of the last check.
    auto record = [&seen, &run](ofApp& app) {
        seen.push_back({run.logCount(kConnecting), app.cameraOk, app.lastCameraCheckMs});
    };
    run.once([](ofApp& app) { app.screen = CONNECT; });
    // Moving the clock past 3 s while on CONNECT shows that a due check still waits for DONE.
    run.once([](ofApp&) { ofkittest::moveElapsedTime(3001); });
    run.frames(2);
    run.once(record);  // 0: not on DONE, no check
    run.once([](ofApp& app) { app.screen = DONE; });
    run.frames(2);
    run.once(record);  // 1: the first check, more than 3 s after start: no camera
    run.frames(3);
    run.once(record);  // 2: within 3 s: no further check
    run.once([](ofApp&) {
        // The camera goes in along with a clock step past 3 s, so the next frames on DONE find it.
        devicestest::machine().plugCamera(devices::CameraSpec());
        ofkittest::moveElapsedTime(3001);
    });
    run.frames(2);
    run.once(record);  // 3: the camera is found
    // Unplugged: the wizard never tracks, so nothing tells the wrapper; it stays connected.
    run.once([](ofApp&) {
        // After the unplug the check still runs and updates lastCameraCheckMs, but it logs no new
        // listing.
        devicestest::machine().unplug("cam0");
        ofkittest::moveElapsedTime(3001);
    });
    run.frames(2);
    run.once(record);  // 4: a check without a listing, still true
    // Past 2^31 ms the 32-bit stored time must still space the checks 3 s apart.
    run.once([](ofApp&) { ofkittest::moveElapsedTime(int64_t(1) << 31); });
    run.frames(2);
    run.once(record);  // 5: one check
    run.frames(3);
    run.once(record);  // 6: no more within 3 s
    run.once([](ofApp&) { ofkittest::moveElapsedTime(3001); });
    run.frames(2);
    run.once(record);  // 7: the next one
    ASSERT_TRUE(run.run());
    devicestest::machine().reset();

    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen[0].listings, 0);
    EXPECT_TRUE(seen[0].cameraOk);
    EXPECT_EQ(seen[1].listings, 1);
    // The first check on DONE finds no camera and clears cameraOk, which started true.
    EXPECT_FALSE(seen[1].cameraOk);
    EXPECT_EQ(seen[2].listings, 1);
    EXPECT_EQ(seen[2].lastCheck, seen[1].lastCheck);
    EXPECT_EQ(seen[3].listings, 2);
    EXPECT_TRUE(seen[3].cameraOk);
    EXPECT_EQ(seen[4].listings, 2);
    EXPECT_TRUE(seen[4].cameraOk);
    // A check ran even though no listing was logged, because the stored time moved.
    EXPECT_NE(seen[4].lastCheck, seen[3].lastCheck);
    EXPECT_NE(seen[5].lastCheck, seen[4].lastCheck);
    EXPECT_EQ(seen[6].lastCheck, seen[5].lastCheck);
    EXPECT_NE(seen[7].lastCheck, seen[6].lastCheck);
    EXPECT_EQ(seen[7].listings, 2);
    // Each message appears exactly once: one failed search and one connection.
    EXPECT_EQ(run.logCount("[ error ] ofxZazuVive: No ZazuVive camera found."), 1);
    EXPECT_EQ(run.logCount(
                  "[ error ] ofxZazuVive: Camera connected S/N: SIM00000001 FW version: V1.3.22.7"),
              1);
    // The wrapper's closing line, logged when the wizard's object is destroyed.
    ASSERT_FALSE(run.logLines().empty());
    // The closing line comes last, so nothing is logged after the object is destroyed.
    EXPECT_EQ(run.logLines().back(), "[notice ] ofxZazuVive: Exiting.");
}

}  // namespace
