// The wizard's start state, its theme and the camera check of the closing and status screens.
#include <gtest/gtest.h>

#include <memory>

#include "ofKitTestControls.h"
#include "wizard_harness.h"

namespace {

TEST(WizardStart, OpensOnTheWelcomeScreenWithTheClientIdFocused) {
    WizardRun run;
    bool checked = false;
    run.once([&checked](ofApp& app) {
        checked = true;
        EXPECT_EQ(app.screen, GETTING_STARTED);
        EXPECT_EQ(app.wizardError, NONE);
        EXPECT_FALSE(app.configured);
        EXPECT_TRUE(app.portalOk);
        EXPECT_TRUE(app.cameraOk);
        EXPECT_FALSE(app.noInternet);
        EXPECT_EQ(app.selectedRoom, -1);
        EXPECT_FALSE(app.dropdownOpen);
        EXPECT_TRUE(app.clientIdInput->getFocused());
        EXPECT_FALSE(app.secretInput->getFocused());
        EXPECT_EQ(app.roomList->getNumItems(), 0);
        EXPECT_EQ(app.roomDropdown->getLabel(), "Select a room");
        EXPECT_EQ(app.roomDropdown->getDisplayLabel(), "SELECT A ROOM");
        // What the sliders show is what the fields hold.
        EXPECT_EQ(app.bookSlider->getValue(), double(app.autoBookMinutes));
        EXPECT_EQ(app.releaseSlider->getValue(), double(app.autoReleaseMinutes));
        EXPECT_EQ(app.bookSlider->getDisplayValue(), std::to_string(app.autoBookMinutes));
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
        EXPECT_EQ(app.smallLogo.getWidth(), float(int(source.getWidth() * 0.4f)));
        EXPECT_EQ(app.smallLogo.getHeight(), float(int(source.getHeight() * 0.4f)));
        for (int i = 0; i < 4; ++i) {
            ofImage icon;
            ASSERT_TRUE(icon.load("g/" + std::to_string(i) + ".png"));
            EXPECT_EQ(app.icons[size_t(i)].getWidth(), float(int(icon.getWidth() * 0.75f)));
        }
        EXPECT_TRUE(app.titleFont.isLoaded());
        EXPECT_EQ(app.titleFont.getSize(), 27);
        EXPECT_EQ(app.smallFont.getSize(), 9);
    });
    ASSERT_TRUE(run.run());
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

TEST(WizardCameraCheck, ListsCamerasEveryThreeSecondsOnTheDoneScreenOnly) {
    WizardRun run;
    auto calls = std::make_shared<int>(0);
    auto attached = std::make_shared<bool>(false);
    ofxZazuVive::setCameraProbe([calls, attached] {
        ++*calls;
        return *attached;
    });
    struct Seen {
        int calls;
        bool cameraOk;
    };
    std::vector<Seen> seen;
    auto record = [&seen, calls](ofApp& app) { seen.push_back({*calls, app.cameraOk}); };
    run.once([](ofApp& app) { app.screen = CONNECT; });
    run.once([](ofApp&) { ofkittest::moveElapsedTime(3001); });
    run.frames(2);
    run.once(record);  // 0: not on DONE, no check
    run.once([](ofApp& app) { app.screen = DONE; });
    run.frames(2);
    run.once(record);  // 1: the first check, more than 3 s after start: no camera
    run.frames(3);
    run.once(record);  // 2: within 3 s: no further check
    run.once([attached](ofApp&) {
        *attached = true;
        ofkittest::moveElapsedTime(3001);
    });
    run.frames(2);
    run.once(record);  // 3: the camera is found
    // Past 2^31 ms the 32-bit stored time must still space the checks 3 s apart.
    run.once([](ofApp&) { ofkittest::moveElapsedTime(int64_t(1) << 31); });
    run.frames(2);
    run.once(record);  // 4: one check
    run.frames(3);
    run.once(record);  // 5: no more within 3 s
    run.once([](ofApp&) { ofkittest::moveElapsedTime(3001); });
    run.frames(2);
    run.once(record);  // 6: the next one
    ASSERT_TRUE(run.run());
    ofxZazuVive::setCameraProbe(nullptr);

    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0].calls, 0);
    EXPECT_TRUE(seen[0].cameraOk);
    EXPECT_EQ(seen[1].calls, 1);
    EXPECT_FALSE(seen[1].cameraOk);
    EXPECT_EQ(seen[2].calls, 1);
    EXPECT_EQ(seen[3].calls, 2);
    EXPECT_TRUE(seen[3].cameraOk);
    EXPECT_EQ(seen[4].calls, 3);
    EXPECT_EQ(seen[5].calls, 3);
    EXPECT_EQ(seen[6].calls, 4);
}

}  // namespace
