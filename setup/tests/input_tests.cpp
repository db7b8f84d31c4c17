// The wizard's widgets driven with real X input (xdotool) in a real window.
#include <gtest/gtest.h>

#include <memory>

#include "wizard_harness.h"

namespace {

// One xdotool chain: search windows by name, focus the first match (%1), wait 0.2 s for the focus
// to land, then type the text with 30 ms between keys.
std::vector<std::string> typeText(const std::string& text) {
    return {"search", "--name", "%TITLE",  "windowfocus", "%1", "sleep",
            "0.2",    "type",   "--delay", "30",          text};
}

// The same chain ending in a named key such as ctrl+v or Tab rather than typed text.
std::vector<std::string> pressKey(const std::string& key) {
    return {"search", "--name", "%TITLE", "windowfocus", "%1", "sleep", "0.2", "key", key};
}

// Leaves the pointer outside the window for the next test.
void finish(WizardRun& run) {
    // The two frames let the last input be handled before the pointer moves.
    run.frames(2);
    run.xdotool({"mousemove", "1270", "1010"});
}

// Byte counts for the client ID and the secret, and whether NEXT is expected to be enabled for
// them.
struct Credentials {
    size_t idBytes;
    size_t secretBytes;
    bool enabled;
};

// The rows sit on both sides of each bound: 39 and 128 or 40 and 127 keep NEXT disabled, 40 and
// 128 enable it. An enabled row expects exactly one click event, a disabled one none.
TEST(WizardInput, NextTakesClicksExactlyFromFortyAndOneHundredTwentyEightBytes) {
    const Credentials cases[] = {
        {0, 0, false}, {39, 128, false}, {40, 127, false}, {40, 128, true}, {41, 300, true},
    };
    WizardRun run;
    auto clicks = std::make_shared<int>(0);
    std::vector<std::pair<bool, int>> seen;
    // The handler is attached once; each case zeroes the counter, so seen records only that case's
    // clicks.
    run.once([clicks](ofApp& app) {
        app.screen = CONNECT;
        app.nextButton->onButtonEvent([clicks](ofxDatGuiButtonEvent) { ++*clicks; });
    });
    for (const Credentials& c : cases) {
        run.once([c, clicks](ofApp& app) {
            *clicks = 0;
            app.clientIdInput->setText(std::string(c.idBytes, 'i'));
            app.secretInput->setText(std::string(c.secretBytes, 's'));
        });
        // Two frames let the new texts set NEXT's state before the click at NEXT's place; three
        // frames afterwards let the click be handled.
        run.frames(2);
        run.click(712, 496);
        run.frames(3);
        run.once([&seen, clicks](ofApp& app) {
            seen.push_back({app.nextButton->getEnabled(), *clicks});
        });
    }
    finish(run);
    ASSERT_TRUE(run.run());
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        const Credentials& c = cases[i];
        EXPECT_EQ(seen[i].first, c.enabled) << c.idBytes << " and " << c.secretBytes << " bytes";
        EXPECT_EQ(seen[i].second, c.enabled ? 1 : 0)
            << c.idBytes << " and " << c.secretBytes << " bytes";
    }
}

// The same spot is clicked on the welcome screen and then on CONNECT, where BACK is drawn: 0
// clicks after the first and 1 in all.
TEST(WizardInput, OnlyTheWidgetsOfTheCurrentScreenTakeClicks) {
    WizardRun run;
    auto backClicks = std::make_shared<int>(0);
    int onWelcome = -1;
    run.once([backClicks](ofApp& app) {
        app.backButton->onButtonEvent([backClicks](ofxDatGuiButtonEvent) { ++*backClicks; });
    });
    // BACK is not drawn on the welcome screen and takes no input there.
    run.click(578, 496);
    run.frames(3);
    run.once([&onWelcome, backClicks](ofApp& app) {
        onWelcome = *backClicks;
        app.screen = CONNECT;
    });
    run.frames(2);
    run.click(578, 496);
    run.frames(3);
    finish(run);
    ASSERT_TRUE(run.run());
    EXPECT_EQ(onWelcome, 0);
    EXPECT_EQ(*backClicks, 1);
}

// NO_CAMERA and ROOMS_FAILED keep the CONNECT screen but their inputs take no clicks. Both inputs
// lose focus before each row, so a focus left by an earlier row is not counted.
TEST(WizardInput, TheTextInputsTakeClicksOnTheCredentialsScreenOnly) {
    const struct {
        WizardError error;
        bool takes;
    } rows[] = {{NONE, true}, {TOKEN_FAILED, true}, {NO_CAMERA, false}, {ROOMS_FAILED, false}};
    WizardRun run;
    std::vector<std::pair<bool, bool>> focused;  // client ID, secret
    for (const auto& row : rows) {
        run.once([row](ofApp& app) {
            app.screen = CONNECT;
            app.wizardError = row.error;
            app.clientIdInput->setFocused(false);
            app.secretInput->setFocused(false);
        });
        run.frames(2);
        // y 328 and 404 lie in the client ID and secret fields, whose boxes the other tests give
        // as 310 to 346 and 386 to 422.
        run.click(472, 328);
        run.frames(3);
        run.once([&focused](ofApp& app) {
            focused.push_back({app.clientIdInput->getFocused(), false});
        });
        run.click(472, 404);
        run.frames(3);
        run.once([&focused](ofApp& app) { focused.back().second = app.secretInput->getFocused(); });
    }
    finish(run);
    ASSERT_TRUE(run.run());
    ASSERT_EQ(focused.size(), std::size(rows));
    for (size_t i = 0; i < focused.size(); ++i) {
        EXPECT_EQ(focused[i], std::make_pair(rows[i].takes, rows[i].takes))
            << "error " << rows[i].error;
    }
}

// The text is stored as typed, "Ab1-xyz", but drawn in capitals: its shot matches one of "AB1-XYZ"
// pixel for pixel and differs in more than 20 pixels from the same text with capitals off.
TEST(WizardInput, TypingReachesTheFocusedInputShownInCapitals) {
    WizardRun run;
    std::string stored;
    std::vector<std::string> changes;
    bool focusedAfterTab = true;
    std::string afterPasteKey;
    const PixelBox field = {258, 310, 686, 346};
    run.once([&changes](ofApp& app) {
        app.screen = CONNECT;
        app.clientIdInput->onTextInputEvent(
            [&changes](ofxDatGuiTextInputEvent e) { changes.push_back(e.text); });
    });
    run.frames(2);
    run.xdotool(typeText("Ab1-xyz"));
    run.frames(2);
    run.once([&stored](ofApp& app) { stored = app.clientIdInput->getText(); });
    run.capture("typed");
    // The same text stored in capitals must look the same.
    run.once([](ofApp& app) { app.clientIdInput->setText("AB1-XYZ"); });
    run.capture("typed-capitals");
    run.once([](ofApp& app) {
        app.clientIdInput->getInputField().setTextUpperCase(false);
        app.clientIdInput->setText("Ab1-xyz");
    });
    run.capture("typed-as-stored");
    // Capitals back on and the typed text back in place, so the paste starts from the state the
    // typing left.
    run.once([](ofApp& app) {
        app.clientIdInput->getInputField().setTextUpperCase(true);
        app.clientIdInput->setText("Ab1-xyz");
        ofGetWindowPtr()->setClipboardString("Pasted_id-1 and more");
    });
    // Ctrl+V replaces the text with the clipboard's start and types no V; Tab ends the focus
    // and reports the changed text once.
    run.xdotool(pressKey("ctrl+v"));
    run.frames(2);
    run.once([&afterPasteKey](ofApp& app) { afterPasteKey = app.clientIdInput->getText(); });
    run.xdotool(pressKey("Tab"));
    run.frames(2);
    run.once([&focusedAfterTab](ofApp& app) { focusedAfterTab = app.clientIdInput->getFocused(); });
    finish(run);
    ASSERT_TRUE(run.run());

    EXPECT_EQ(stored, "Ab1-xyz");
    // The clipboard's " and more" is left out, leaving the 11 characters "Pasted_id-1".
    EXPECT_EQ(afterPasteKey, "Pasted_id-1");
    EXPECT_FALSE(focusedAfterTab);
    // A single event, sent on Tab; typing and pasting themselves sent none.
    EXPECT_EQ(changes, std::vector<std::string>{"Pasted_id-1"});
    int differentFromCapitals = 0;
    int differentFromStored = 0;
    for (int y = field.y0; y <= field.y1; ++y) {
        for (int x = field.x0; x <= field.x1; ++x) {
            int typed = colorAt(run.shots["typed"], x, y);
            differentFromCapitals += typed != colorAt(run.shots["typed-capitals"], x, y);
            differentFromStored += typed != colorAt(run.shots["typed-as-stored"], x, y);
        }
    }
    EXPECT_EQ(differentFromCapitals, 0);
    EXPECT_GT(differentFromStored, 20);
    // More than 30 pixels counted as black show that the text was drawn at all.
    EXPECT_GT(countColor(run.shots["typed"], field, 0x000000, 40), 30);
}

// x 631 and 290 are the slider's ends, giving 15 and 1; 470 lies between, so any value strictly
// between them passes, as long as the minutes equal the slider's value.
TEST(WizardInput, SliderFollowsTheMouseAndTheMinutesFollowTheSlider) {
    WizardRun run;
    std::vector<std::pair<double, int>> seen;
    run.once([](ofApp& app) { app.screen = CONFIGURE; });
    run.frames(2);
    for (int x : {631, 290, 470}) {
        run.click(x, 256);
        run.frames(3);
        run.once([&seen](ofApp& app) {
            seen.push_back({app.bookSlider->getValue(), app.settings.autoBookMinutes});
        });
    }
    finish(run);
    ASSERT_TRUE(run.run());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(15.0, 15));
    EXPECT_EQ(seen[1], std::make_pair(1.0, 1));
    EXPECT_EQ(seen[2].first, double(seen[2].second));
    EXPECT_GT(seen[2].second, 1);
    EXPECT_LT(seen[2].second, 15);
}

// Seven rooms; the same spot is clicked closed, open, and open after one wheel step down.
TEST(WizardInput, RoomListTakesClicksAndTheWheelOnlyWhileOpen) {
    WizardRun run;
    std::vector<int> picked;
    int offsetAfterWheel = -1;
    int pickedWhileClosed = -1;
    run.once([&picked](ofApp& app) {
        app.screen = SELECT_ROOM;
        for (const char* name : {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta"}) {
            app.roomList->add(name);
        }
        app.roomList->onScrollViewEvent(
            [&picked](ofxDatGuiScrollViewEvent e) { picked.push_back(e.index); });
    });
    run.frames(2);
    // Closed: a click where the second item would be chooses nothing.
    run.click(400, 330);
    run.frames(3);
    run.once([&picked, &pickedWhileClosed](ofApp& app) {
        pickedWhileClosed = int(picked.size());
        app.dropdownOpen = true;
    });
    run.frames(2);
    run.click(400, 330);
    run.frames(3);
    // Button 5 is the wheel turned down, moving the list by one item.
    run.click(400, 330, "5");  // wheel down one step
    run.frames(3);
    run.once(
        [&offsetAfterWheel](ofApp& app) { offsetAfterWheel = app.roomList->getScrollOffset(); });
    run.click(400, 330);
    run.frames(3);
    finish(run);
    ASSERT_TRUE(run.run());
    EXPECT_EQ(pickedWhileClosed, 0);
    EXPECT_EQ(offsetAfterWheel, 1);
    // The first open click picks item 1; after the list has moved by one, the same spot picks item
    // 2.
    EXPECT_EQ(picked, (std::vector<int>{1, 2}));
}

// Two texts of 11 characters draw identically, while one of 7 characters differs in more than 10
// pixels, so only the length shows.
TEST(WizardSecret, IsDrawnAsOneMarkPerCharacterNeverAsText) {
    WizardRun run;
    const PixelBox field = {258, 386, 686, 422};
    run.once([](ofApp& app) {
        app.screen = CONNECT;
        app.secretInput->setText("Abc-123_xyz");
    });
    run.capture("secret-a");
    run.once([](ofApp& app) { app.secretInput->setText("ZZZ-ZZZ_ZZZ"); });
    run.capture("secret-b");
    run.once([](ofApp& app) { app.secretInput->setText("ZZZ-ZZZ"); });
    run.capture("secret-shorter");
    finish(run);
    ASSERT_TRUE(run.run());
    int differentText = 0;
    int differentLength = 0;
    for (int y = field.y0; y <= field.y1; ++y) {
        for (int x = field.x0; x <= field.x1; ++x) {
            int a = colorAt(run.shots["secret-a"], x, y);
            differentText += a != colorAt(run.shots["secret-b"], x, y);
            differentLength += a != colorAt(run.shots["secret-shorter"], x, y);
        }
    }
    EXPECT_EQ(differentText, 0) << "texts of the same length look the same";
    EXPECT_GT(differentLength, 10) << "the marks show how many characters there are";
}

}  // namespace
