// The wizard's navigation: the NEXT table, BACK, Return and Escape, the text inputs' events and
// the link and menu rectangles, with the portal, the in-process camera and the fake sc.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "wizard_fixture.h"

namespace fs = std::filesystem;

namespace {

using portal_test::kClientId;
using portal_test::kSecret;

// Fills both credential inputs. Only the id can vary, and the secret is always the portal's own,
// so a test can make the token request fail through the id alone.
void credentials(ofApp& app, const std::string& id = kClientId) {
    app.clientIdInput->setText(id);
    app.secretInput->setText(kSecret);
}

// Adds a link recorder to the portal fixture. Every link the wizard opens goes to RECORD_BROWSER,
// which writes it as a line of record/links, so tests can read back what was opened.
class WizardNavigation : public WizardWithPortal {
protected:
    void SetUp() override {
        WizardWithPortal::SetUp();
        // The third argument, 1, overwrites any value left in the process environment, so each
        // test records into its own file.
        setenv("OFKIT_BROWSER", RECORD_BROWSER, 1);
        setenv("RECORD_BROWSER_FILE", (record / "links").c_str(), 1);
    }
    void TearDown() override {
        // The variables are process-wide, so they are removed here; otherwise they would leak into
        // later tests in the same binary.
        unsetenv("OFKIT_BROWSER");
        unsetenv("RECORD_BROWSER_FILE");
        WizardWithPortal::TearDown();
    }
    // The links opened so far, waiting a moment for openers still running.
    std::vector<std::string> links(size_t expected) const {
        // Polls at most 200 times, 10 ms apart, so it waits about two seconds at most. A shortfall
        // then shows up as a mismatch in the comparison rather than as a hang.
        for (int i = 0; i < 200 && lines("links").size() < expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines("links");
    }
};

// Pairs the screen with its alert. The equality and stream operators below let EXPECT_EQ compare
// whole vectors of states and print them when they differ.
struct State {
    WizardScreen screen;
    WizardError error;
};
bool operator==(const State& a, const State& b) {
    return a.screen == b.screen && a.error == b.error;
}
std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << "{screen " << s.screen << ", error " << s.error << "}";
}

TEST_F(WizardNavigation, AFirstRunFollowsTheNextTableAndBackWalksBack) {
    std::vector<State> seen;
    bool configuredAfterFinish = false;
    // Records the screen and alert after a step, so the whole walk is compared in one go at the
    // end.
    auto note = [&seen](ofApp& app) { seen.push_back({app.screen, app.wizardError}); };
    run.once([&](ofApp& app) {
        back(app);  // 0: not below the first screen
        note(app);
        next(app);  // 1: no camera
        note(app);
        next(app);  // 2: RETRY, still none
        note(app);
        // The camera appears only between two RETRY presses, so the third press must find it while
        // the second must not.
        plugCamera();
        next(app);  // 3: RETRY finds it
        note(app);
        back(app);  // 4
        note(app);
        // This NEXT reaches CONNECT. It is not noted: the credentials are typed there before the
        // token request.
        next(app);  // 5
        credentials(app);
        next(app);  // 6: token and rooms
        note(app);
        next(app);  // 7: no room picked: nothing
        note(app);
        pick(app, 1);
        next(app);  // 8: CONFIGURE
        note(app);
        back(app);  // 9: BACK walks back one screen
        note(app);
        next(app);  // 10
        note(app);
        next(app);  // 11: save and install: the closing page
        note(app);
        next(app);  // 12: FINISH
        note(app);
        // Read inside the run, because the app exists only while the run lasts.
        configuredAfterFinish = app.settings.configured;
    });
    ASSERT_TRUE(run.run());
    const std::vector<State> expected = {
        {GETTING_STARTED, NONE}, {CONNECT, NO_CAMERA}, {CONNECT, NO_CAMERA}, {CONNECT, NONE},
        {GETTING_STARTED, NONE}, {SELECT_ROOM, NONE},  {SELECT_ROOM, NONE},  {CONFIGURE, NONE},
        {SELECT_ROOM, NONE},     {CONFIGURE, NONE},    {DONE, NONE},         {DONE, NONE}};
    // Twelve notes give twelve states, in the order of the numbered steps above.
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(configuredAfterFinish);
    EXPECT_EQ(scCalls(), 5u);  // one installation
    std::string text, error;
    ASSERT_TRUE(readSettingsFile(run.dataFolder + "/data.bin", text, error)) << error;
    EXPECT_NE(text.find("\"rn\":\"Harbour\""), std::string::npos) << "room 1 of Attic, Harbour";
}

TEST_F(WizardNavigation, ReturnAndEscapeActWhateverTheButtonsShow) {
    std::vector<State> seen;
    auto note = [&seen](ofApp& app) { seen.push_back({app.screen, app.wizardError}); };
    run.once([&](ofApp& app) {
        // 27 is Escape and 13 is Return, as key() passes them to the wizard.
        key(app, 27);  // 0: Escape on the first screen stays
        note(app);
        plugCamera();
        // With the camera plugged, Return on the first screen moves to CONNECT. This step is not
        // noted.
        key(app, 13);
        credentials(app, "short");
        key(app, 13);  // 1: NEXT is disabled, Return still sends the request
        note(app);
        // The screen is set directly, not navigated to, so the TOKEN_FAILED alert from the
        // previous step is still set when Escape is pressed.
        app.screen = DONE;
        key(app, 27);  // 2: Escape on the closing page goes back to CONFIGURE
        note(app);
    });
    ASSERT_TRUE(run.run());
    EXPECT_EQ(seen,
              (std::vector<State>{
                  {GETTING_STARTED, NONE}, {CONNECT, TOKEN_FAILED}, {CONFIGURE, TOKEN_FAILED}}));
    // Exactly one request reached the portal, and it carried the short id. So the disabled NEXT
    // button did not stop Return from sending it.
    ASSERT_EQ(portal->requests().size(), 1u);
    EXPECT_EQ(portal->requests()[0].header("Authorization"), basicAuthorization("short", kSecret));
}

TEST_F(WizardNavigation, ARefusedTokenKeepsItsAlertUntilAnInputIsEdited) {
    // Real keys: Return reaches the wizard before the focused input, whose focus then ends.
    std::vector<WizardError> seen;
    plugCamera();
    run.once([](ofApp& app) {
        next(app);
        app.clientIdInput->setText("refused-id");
        app.secretInput->setText(kSecret);
        // Focusing the id input first lets Return arrive while an input holds the focus, which is
        // the case the comment above describes.
        app.clientIdInput->setFocused(true);
    });
    // The frames give the window time to appear before xdotool searches for it by title.
    run.frames(2);
    // xdotool finds the window by its title, focuses it, waits 0.2 s, then presses Return.
    run.xdotool(
        {"search", "--name", "%TITLE", "windowfocus", "%1", "sleep", "0.2", "key", "Return"});
    // These frames let the key event be handled before the alert is read.
    run.frames(3);
    run.once([&seen](ofApp& app) { seen.push_back(app.wizardError); });
    run.once([](ofApp& app) { app.clientIdInput->setFocused(true); });
    // Typing one character into the refused id counts as an edit, so the alert must be gone at the
    // next reading.
    run.xdotool({"search", "--name", "%TITLE", "windowfocus", "%1", "sleep", "0.2", "type", "x"});
    run.xdotool({"key", "Tab"});
    run.frames(3);
    run.once([&seen](ofApp& app) { seen.push_back(app.wizardError); });
    run.frames(2);
    // The pointer is moved to a far corner before the run ends.
    run.xdotool({"mousemove", "1270", "1010"});
    ASSERT_TRUE(run.run());
    // The alert survives the Return that caused it and is cleared by the edit.
    EXPECT_EQ(seen, (std::vector<WizardError>{TOKEN_FAILED, NONE}));
}

TEST_F(WizardNavigation, CancelKeepsARefusedTokenUntilReturnOnTheStatusScreen) {
    std::vector<State> seen;
    std::string idAfterMenu;
    auto note = [&seen](ofApp& app) { seen.push_back({app.screen, app.wizardError}); };
    run.once([&](ofApp& app) {
        // configure() prepares a configured app, so the home menu entries act.
        configure(app);
        app.mousePressed(60, 140, 0);  // "Tavro account"
        credentials(app, "refused-id");
        next(app);  // SAVE: refused
        note(app);
        // CANCEL leads to the status screen, and the refused token's alert stays with it.
        back(app);  // CANCEL
        note(app);
        // Opening the account step again reloads the inputs from the saved credentials (checked at
        // the end), while the alert is kept.
        app.mousePressed(60, 140, 0);
        idAfterMenu = app.clientIdInput->getText();
        note(app);
        // The refused text typed again is no edit, though the inputs now hold the saved one.
        auto edited = [&app](const std::string& text) {
            app.clientIdInput->setText(text);
            // The handler is called by hand with the same text the input now holds, as a widget
            // event would deliver it.
            app.onTextInputEvent(ofxDatGuiTextInputEvent(app.clientIdInput.get(), text));
        };
        // The text equals the refused id, so the alert stays: it is compared with what was
        // refused, not with what the inputs held before.
        edited("refused-id");
        note(app);
        // Any other text is a real edit, and the alert clears.
        edited("refused-id2");
        note(app);
        // The alert and screen are forced here, so only the DONE row's handling of Return is
        // tested.
        app.wizardError = TOKEN_FAILED;
        app.screen = DONE;
        key(app, 13);  // the DONE row clears it
        note(app);
    });
    ASSERT_TRUE(run.run());
    EXPECT_EQ(seen, (std::vector<State>{{CONNECT, TOKEN_FAILED},
                                        {DONE, TOKEN_FAILED},
                                        {CONNECT, TOKEN_FAILED},
                                        {CONNECT, TOKEN_FAILED},
                                        {CONNECT, NONE},
                                        {DONE, NONE}}));
    EXPECT_EQ(idAfterMenu, kClientId);  // the saved credentials, not the refused ones
}

TEST_F(WizardNavigation, TheRoomSavedIsAlwaysTheRoomShown) {
    std::vector<std::string> saved;
    run.once([&](ofApp& app) {
        configure(app);                // the saved room is Attic, entry 0
        app.mousePressed(60, 180, 0);  // menu "Room"
        pick(app, 1);                  // Harbour picked...
        back(app);                     // ...and cancelled
        app.mousePressed(60, 180, 0);  // the chooser shows Attic again
        // The chooser's label after reopening, which must show the saved room, not the cancelled
        // pick.
        saved.push_back(app.roomDropdown->getLabel());
        next(app);  // SAVE
        // The room actually stored by the save, which must match the label recorded just before.
        saved.push_back(app.settings.roomName);
    });
    ASSERT_TRUE(run.run());
    EXPECT_EQ(saved, (std::vector<std::string>{"Attic", "Attic"}));
}

// The step of SAVE that is made to fail: the save (data.bin is a folder) or the installation
// (sc cannot start the service).
enum class Failing { nothing, save, installation };

TEST_F(WizardNavigation, ConfiguredSaveWritesAndInstallsAndAFailedStepKeepsTheScreen) {
    // Each row gives the step entered from the menu, which part of SAVE fails, the screen expected
    // afterwards, whether data.bin should be readable, and how many sc calls to expect.
    const struct {
        const char* what;
        WizardScreen from;
        Failing failing;
        WizardScreen then;
        bool written;
        size_t scCalls;
    } rows[] = {
        {"account", CONNECT, Failing::nothing, DONE, true, 5},
        {"account, save fails", CONNECT, Failing::save, CONNECT, false, 0},
        {"account, installation fails", CONNECT, Failing::installation, CONNECT, true, 5},
        {"room", SELECT_ROOM, Failing::nothing, DONE, true, 5},
        {"room, save fails", SELECT_ROOM, Failing::save, SELECT_ROOM, false, 0},
        {"room, installation fails", SELECT_ROOM, Failing::installation, SELECT_ROOM, true, 5},
        {"thresholds", CONFIGURE, Failing::nothing, DONE, true, 5},
        {"thresholds, save fails", CONFIGURE, Failing::save, CONFIGURE, false, 0},
        {"thresholds, installation fails", CONFIGURE, Failing::installation, CONFIGURE, true, 5},
    };
    run.once([&](ofApp& app) {
        configure(app);
        const fs::path dataBin = fs::path(run.dataFolder) / "data.bin";
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            // remove_all is used because a save-failure row leaves a folder at this path.
            fs::remove_all(dataBin);
            // Clearing the call log makes scCalls() count only this row's calls.
            fs::remove(record / "calls");
            // The fake sc reads its start result from this file. 1 is written only for the
            // installation row.
            std::ofstream(record / "start.rc") << (row.failing == Failing::installation ? 1 : 0);
            if (row.failing == Failing::save) {
                // The folder is created after the removal above, so it exists for this row only.
                fs::create_directory(dataBin);
            }
            // Each row starts from the status screen, as a configured wizard would.
            app.screen = DONE;
            // Through the home menu, each step changed as an administrator would change it.
            if (row.from == CONNECT) {
                app.mousePressed(60, 140, 0);
            } else if (row.from == SELECT_ROOM) {
                app.mousePressed(60, 180, 0);
                pick(app, 1);
            } else {
                app.mousePressed(60, 220, 0);
                // The threshold is changed in the settings directly, so the save has something new
                // to write.
                app.settings.autoBookMinutes = 9;
            }
            // An ASSERT inside the lambda returns from it, so a wrong screen ends the remaining
            // rows too.
            ASSERT_EQ(app.screen, row.from);
            next(app);
            EXPECT_EQ(app.screen, row.then);
            // A failed step keeps its screen but raises no alert.
            EXPECT_EQ(app.wizardError, NONE);
            // A failed save leaves sc uncalled (0), while a failed start still makes all 5 calls.
            EXPECT_EQ(scCalls(), row.scCalls);
            std::string text, error;
            // Reading fails while data.bin is a folder, which is what the rows with written false
            // expect.
            EXPECT_EQ(readSettingsFile(dataBin.string(), text, error), row.written) << error;
            if (row.written) {
                nlohmann::json doc;
                // The expected text is the app's own settings serialised the same way, so anything
                // held but not saved would show as a difference.
                putSettings(doc, app.settings);
                EXPECT_EQ(text, settingsText(doc)) << "the settings held are the ones saved";
            }
        }
    });
    ASSERT_TRUE(run.run());
}

// An edit an administrator leaves unsaved, and how the step is left.
enum class Edit { refusedSecret, roomsFailed, failedRoomSave, sliders };
// CANCEL is back(), Escape is key 27, and menu means pressing another step's entry directly.
enum class Leave { cancel, escape, menu };

TEST_F(WizardNavigation, AStepLeftUnsavedChangesNeitherTheStatusScreenNorTheNextSave) {
    const struct {
        const char* what;
        Edit edit;
        Leave leave;
    } rows[] = {
        {"refused secret, CANCEL", Edit::refusedSecret, Leave::cancel},
        {"refused secret, Escape", Edit::refusedSecret, Leave::escape},
        {"refused secret, menu", Edit::refusedSecret, Leave::menu},
        {"rooms failed, CANCEL", Edit::roomsFailed, Leave::cancel},
        {"rooms failed, Escape", Edit::roomsFailed, Leave::escape},
        {"rooms failed, menu", Edit::roomsFailed, Leave::menu},
        {"room save failed, CANCEL", Edit::failedRoomSave, Leave::cancel},
        {"room save failed, Escape", Edit::failedRoomSave, Leave::escape},
        {"room save failed, menu", Edit::failedRoomSave, Leave::menu},
        {"sliders moved, CANCEL", Edit::sliders, Leave::cancel},
        {"sliders moved, Escape", Edit::sliders, Leave::escape},
        {"sliders moved, menu", Edit::sliders, Leave::menu},
    };
    plugCamera();
    // Only the last character is changed to '!', so the secret differs from kSecret and the portal
    // refuses it, which the refused-secret rows assert.
    std::string otherSecret = kSecret;
    otherSecret.back() = '!';
    run.once([&](ofApp& app) {
        configure(app);  // Attic, the test account
        // Thresholds of 4 and 6 in the saved record let the test tell saved values from the slider
        // values 9 and 12 moved below.
        app.record.autoBookMinutes = 4;
        app.record.autoReleaseMinutes = 6;
        const SavedSettings saved = app.record;
        const fs::path dataBin = fs::path(run.dataFolder) / "data.bin";
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            // Each row starts from the same record. The cast assigns only the SavedSettings part
            // of the settings, leaving the rest of the app's state as it is.
            app.record = saved;
            static_cast<SavedSettings&>(app.settings) = saved;
            app.screen = DONE;
            app.wizardError = NONE;
            // The file and the call log are cleared so this row's save and its 5 calls are counted
            // alone.
            fs::remove_all(dataBin);
            fs::remove(record / "calls");

            // The room step's SAVE follows the account and threshold edits, the thresholds
            // step's SAVE the room's.
            const bool roomSaveNext = row.edit != Edit::failedRoomSave;
            switch (row.edit) {
                case Edit::refusedSecret:
                    app.mousePressed(60, 140, 0);
                    app.secretInput->setText(otherSecret);
                    next(app);
                    ASSERT_EQ(app.wizardError, TOKEN_FAILED);
                    break;
                case Edit::roomsFailed:
                    app.mousePressed(60, 140, 0);
                    app.secretInput->setText(otherSecret);
                    // skip_auth lets the altered secret obtain a token, and the 500 on devices
                    // makes the room request fail, giving ROOMS_FAILED.
                    portal->queueBehaviour("token", {{"skip_auth", true}});
                    portal->queueBehaviour("devices", {{"status", 500}});
                    next(app);
                    ASSERT_EQ(app.wizardError, ROOMS_FAILED);
                    break;
                case Edit::failedRoomSave:
                    app.mousePressed(60, 180, 0);
                    pick(app, 1);  // Harbour
                    // A folder at data.bin makes the room save fail and keeps SELECT_ROOM. It is
                    // removed right away, so the later SAVE can write.
                    fs::create_directory(dataBin);
                    next(app);
                    ASSERT_EQ(app.screen, SELECT_ROOM);
                    fs::remove_all(dataBin);
                    break;
                case Edit::sliders:
                    app.mousePressed(60, 220, 0);
                    app.bookSlider->setValue(9, true);
                    app.releaseSlider->setValue(12, true);
                    break;
            }
            const int entryY = roomSaveNext ? 180 : 220;  // menu "Room" or "Presence detection"
            if (row.leave == Leave::menu) {
                // Leaving by the menu goes straight to the next step, without passing the status
                // screen.
                app.mousePressed(60, entryY, 0);
            } else {
                if (row.leave == Leave::cancel) {
                    back(app);
                } else {
                    key(app, 27);
                }
                // The status screen shows what is in force.
                EXPECT_EQ(app.screen, DONE);
                EXPECT_EQ(app.settings.roomName, saved.roomName);
                EXPECT_EQ(app.settings.autoBookMinutes, saved.autoBookMinutes);
                EXPECT_EQ(app.settings.autoReleaseMinutes, saved.autoReleaseMinutes);
                app.mousePressed(60, entryY, 0);
            }
            // Only the next step's own change is expected in the file. The other secret, Harbour
            // from the failed save and sliders 9 and 12 must all be absent.
            SavedSettings expected = saved;
            if (roomSaveNext) {
                ASSERT_EQ(app.screen, SELECT_ROOM);
                pick(app, 1);
                // Entry 1 of the rooms in force, read from the portal's list rather than written
                // out.
                expected.roomName = app.portal.rooms[1].name;
                expected.roomId = app.portal.rooms[1].email;
            } else {
                ASSERT_EQ(app.screen, CONFIGURE);
                // Reopened thresholds show the saved 4, not the 9 left unsaved.
                EXPECT_EQ(app.bookSlider->getValue(), saved.autoBookMinutes);
            }
            next(app);  // SAVE
            EXPECT_EQ(app.screen, DONE);
            EXPECT_EQ(scCalls(), 5u) << "the service restarted";
            std::string text, error;
            ASSERT_TRUE(readSettingsFile(dataBin.string(), text, error)) << error;
            nlohmann::json doc;
            putSettings(doc, expected);
            EXPECT_EQ(text, settingsText(doc));
        }
    });
    ASSERT_TRUE(run.run());
}

TEST_F(WizardNavigation, TheRoomPickedIsTheRoomSavedAfterARefillMergedRoomsIn) {
    std::string shown;
    plugCamera();
    // The widget sorts the rooms, so Alpha is entry 0 and Gamma entry 1.
    portal->setRooms({{{"name", "Alpha"}, {"email", "alpha@rooms"}},
                      {{"name", "Gamma"}, {"email", "gamma-1@rooms"}}});
    run.once([&](ofApp& app) {
        next(app);
        credentials(app);
        next(app);
        pick(app, 1);  // Gamma
        back(app);
        // The refill keeps Gamma under another e-mail and adds Beta, which sorts between Alpha and
        // Gamma.
        portal->setRooms({{{"name", "Beta"}, {"email", "beta@rooms"}},
                          {{"name", "Gamma"}, {"email", "gamma-2@rooms"}}});
        next(app);  // the refill puts Beta at position 1
        shown = app.roomDropdown->getLabel();
        // Moves on to CONFIGURE; the next press saves and installs.
        next(app);
        next(app);  // save and install
    });
    ASSERT_TRUE(run.run());
    EXPECT_EQ(shown, "Gamma");
    std::string text, error;
    ASSERT_TRUE(readSettingsFile(run.dataFolder + "/data.bin", text, error)) << error;
    auto doc = nlohmann::json::parse(text);
    EXPECT_EQ(doc.at("rn").get<std::string>(), "Gamma");
    // The merge keeps the e-mail Gamma had first, so the saved id is gamma-1, not gamma-2.
    EXPECT_EQ(doc.at("rid").get<std::string>(), "gamma-1@rooms");  // the entry the merge kept
}

// Where the mouse handler acts: screen, error and configured.
struct Page {
    WizardScreen screen;
    WizardError error;
    bool configured;
};

TEST_F(WizardNavigation, EachRectangleActsFromEdgeToEdgeAndNotOnePixelOutside) {
    const std::string portalLink = std::string("https://") + portalHost + "/settings/integrations/";
    const std::string mail = "mailto:" + supportAddress;
    std::vector<std::string> expectedLinks;
    run.once([&](ofApp& app) {
        configure(app);  // the room step has the rooms of the credentials in force
        // A link's right edge is where its drawn text ends.
        auto end = [](const ofTrueTypeFont& font, const std::string& text) {
            return 256 + int(font.stringWidth(text));
        };
        const int portalEnd = end(app.bodyFont, portalLink);
        const int helpEnd =
            end(app.smallFont,
                "Unable to find the correct token? Reach out to us at " + supportAddress);
        const int errorEnd =
            end(app.smallFont, "Is the issue not going away? Let us know at " + supportAddress);
        const int closingEnd = end(app.bodyFont, "us at " + supportAddress);
        const Page credentials{CONNECT, NONE, false}, tokenFailed{CONNECT, TOKEN_FAILED, false},
            noCamera{CONNECT, NO_CAMERA, false}, roomsFailed{CONNECT, ROOMS_FAILED, false},
            closing{DONE, NONE, false}, status{DONE, NONE, true}, room{SELECT_ROOM, NONE, true},
            firstRunRoom{SELECT_ROOM, NONE, false}, thresholds{CONFIGURE, NONE, true},
            firstRun{CONFIGURE, NONE, false};
        const struct {
            const char* what;
            Page page;
            // The box edges are inclusive: the corners must act, and one pixel beyond any edge
            // must not.
            WizardRect box;
            std::string link;   // opened by a press inside, if any
            WizardScreen then;  // the screen after a press inside
            // The same place pressed on this page must leave its screen as it is, for instance a
            // menu entry on the first run, before the app is configured.
            Page elsewhere;     // a page on which the place does nothing
        } rows[] = {
            {"portal link", credentials, {257, 254, portalEnd, 269}, portalLink, CONNECT, noCamera},
            {"credentials mail", tokenFailed, {552, 431, helpEnd, 444}, mail, CONNECT, roomsFailed},
            {"error page mail", noCamera, {507, 372, errorEnd, 384}, mail, CONNECT, tokenFailed},
            {"closing page mail", closing, {293, 260, closingEnd, 273}, mail, DONE, status},
            {"menu Home", thresholds, {31, 95, 111, 109}, "", DONE, firstRun},
            {"menu Tavro account", thresholds, {31, 135, 135, 149}, "", CONNECT, firstRun},
            {"status: another room", status, {257, 278, 399, 294}, "", SELECT_ROOM, thresholds},
            {"menu Room", thresholds, {31, 175, 95, 189}, "", SELECT_ROOM, firstRun},
            {"status: thresholds", status, {257, 419, 358, 430}, "", CONFIGURE, room},
            {"menu Presence detection", room, {31, 215, 169, 229}, "", CONFIGURE, firstRunRoom},
        };
        // Sets the page's screen, alert and configured flag before each press, so one row's result
        // cannot carry into the next press.
        auto pressOn = [&app](const Page& page, int x, int y) {
            app.screen = page.screen;
            app.wizardError = page.error;
            app.settings.configured = page.configured;
            app.mousePressed(x, y, 0);
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.what);
            const WizardRect& b = r.box;
            const int midX = (b.x0 + b.x1) / 2;
            const int midY = (b.y0 + b.y1) / 2;
            // All four corners must act. Every corner press on a link row expects one more opened
            // link, so the four link rows expect 16 links in all.
            for (auto [x, y] : {std::pair{b.x0, b.y0}, {b.x1, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}}) {
                pressOn(r.page, x, y);
                EXPECT_EQ(app.screen, r.then) << x << ", " << y;
                if (!r.link.empty()) {
                    expectedLinks.push_back(r.link);
                }
            }
            // One pixel outside each edge, at the middle of the opposite side, must leave the
            // screen unchanged and open nothing.
            for (auto [x, y] : {std::pair{b.x0 - 1, midY},
                                {b.x1 + 1, midY},
                                {midX, b.y0 - 1},
                                {midX, b.y1 + 1}}) {
                pressOn(r.page, x, y);
                EXPECT_EQ(app.screen, r.page.screen) << x << ", " << y;
            }
            // The top-left corner, which acts on the row's page, must do nothing on the other
            // page.
            pressOn(r.elsewhere, b.x0, b.y0);
            EXPECT_EQ(app.screen, r.elsewhere.screen);
        }
    });
    ASSERT_TRUE(run.run());
    // The openers run side by side: their order of arrival is theirs.
    std::vector<std::string> opened = links(expectedLinks.size());
    std::sort(opened.begin(), opened.end());
    std::sort(expectedLinks.begin(), expectedLinks.end());
    EXPECT_EQ(opened, expectedLinks);
}

TEST_F(WizardNavigation, StatusLinksActOnTheStatusScreenOnlyAndTheMenuEverywhere) {
    std::vector<WizardScreen> seen;
    run.once([&](ofApp& app) {
        configure(app);
        // The saved threshold 7 should appear on the slider once the thresholds link opens
        // CONFIGURE.
        app.record.autoBookMinutes = 7;
        app.mousePressed(300, 285, 0);  // "Connect a different room"
        seen.push_back(app.screen);
        // The thresholds link is a status-screen link, so on SELECT_ROOM this press does nothing.
        app.mousePressed(300, 425, 0);  // not on the room screen
        seen.push_back(app.screen);
        app.mousePressed(31, 95, 0);  // "Home", its corner
        seen.push_back(app.screen);
        app.mousePressed(358, 430, 0);  // "Adjust thresholds", its corner
        seen.push_back(app.screen);
        seen.push_back(int(app.bookSlider->getValue()));
        app.mousePressed(300, 285, 0);  // nothing on CONFIGURE
        seen.push_back(app.screen);
        app.mousePressed(95, 189, 0);  // menu "Room", its corner
        seen.push_back(app.screen);
        // x 170 is one past the entry's right edge at 169, so the screen stays SELECT_ROOM until
        // the next press.
        app.mousePressed(170, 229, 0);  // just past "Presence detection"
        seen.push_back(app.screen);
        app.mousePressed(169, 229, 0);
        seen.push_back(app.screen);
    });
    ASSERT_TRUE(run.run());
    EXPECT_EQ(seen, (std::vector<WizardScreen>{SELECT_ROOM, SELECT_ROOM, DONE, CONFIGURE, 7,
                                               CONFIGURE, SELECT_ROOM, SELECT_ROOM, CONFIGURE}));
}

TEST_F(WizardNavigation, ARightButtonPressOpensALink) {
    bool inside = false;
    run.once([&inside](ofApp& app) {
        app.screen = CONNECT;
        // Checks that the point falls inside the portal link on CONNECT, so the click below lands
        // on it.
        inside = app.portalLinkBox().contains(300, 262);
    });
    run.frames(2);
    // Button "3" is the right button, as xdotool numbers them.
    run.click(300, 262, "3");
    run.frames(3);
    // The pointer is moved away before the run ends.
    run.xdotool({"mousemove", "1270", "1010"});
    ASSERT_TRUE(run.run());
    ASSERT_TRUE(inside);
    EXPECT_EQ(links(1), (std::vector<std::string>{std::string("https://") + portalHost +
                                                  "/settings/integrations/"}));
}

}  // namespace
