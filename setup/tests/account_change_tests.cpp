// A configured wizard's account change saves the new credentials only together with a room of
// theirs; the page that shows the room step's failure answers its buttons and keeps standing in
// for the room step until it is left.
#include <gtest/gtest.h>

#include <filesystem>

#include "account_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;
using portal_test::kClientId;
using portal_test::kSecret;

namespace {

// How the other account's credentials reach the portal from the account step.
enum class Route { accountStep, accountStepRetried, roomStepsFailedList, roomStepsRefusedToken };

struct AccountChange {
    const char* what;
    Route route;
};

std::ostream& operator<<(std::ostream& out, const AccountChange& c) {
    return out << c.what;
}

class WizardAccountChange : public WizardOnOwnRecord {
protected:
    void SetUp() override {
        WizardOnOwnRecord::SetUp();
        plugCamera();
        portal->setRooms(kOwnRooms);
        portal->queueBehaviour("devices", {{"status", 500}});  // the start reads no list
    }
    // Types the other account's credentials on the account step, reached by `route`, and sends
    // them. Ends on the screen the change leads to.
    void changeAccount(ofApp& app, Route route) {
        switch (route) {
            case Route::accountStep:
                app.mousePressed(60, 140, 0);  // menu "Tavro account"
                break;
            case Route::accountStepRetried:
                app.mousePressed(60, 140, 0);
                typeCredentials(app, kOtherClientId, kOtherSecret);
                portal->queueBehaviour("devices", {{"status", 500}});
                next(app);  // SAVE: the list fails
                ASSERT_EQ(app.wizardError, ROOMS_FAILED);
                break;
            case Route::roomStepsFailedList:
                portal->queueBehaviour("devices", {{"status", 500}});
                app.mousePressed(60, 180, 0);  // menu "Room"
                ASSERT_EQ(app.wizardError, ROOMS_FAILED);
                break;
            case Route::roomStepsRefusedToken:
                portal->queueBehaviour("token", {{"status", 401}});
                app.mousePressed(60, 180, 0);
                ASSERT_EQ(app.wizardError, TOKEN_FAILED);
                break;
        }
        ASSERT_EQ(app.screen, CONNECT);
        typeCredentials(app, kOtherClientId, kOtherSecret);
        next(app);  // SAVE or RETRY
    }
};

class WizardAccountChangeRoute : public WizardAccountChange,
                                 public ::testing::WithParamInterface<AccountChange> {};

TEST_P(WizardAccountChangeRoute, WithoutTheRoomInForceOpensTheRoomStepAndSavesBothThere) {
    addOtherAccount(kOtherAccountRooms);  // a Harbour of its own
    std::string shownAfterSave;
    run.once([&](ofApp& app) {
        ASSERT_EQ(app.screen, DONE);
        const std::string before = readSettingsBytes();
        const ino_t file = dataBinInode();
        fs::remove(record / "calls");  // the start's save and installation
        changeAccount(app, GetParam().route);
        EXPECT_EQ(readSettingsBytes(), before);
        EXPECT_EQ(dataBinInode(), file) << "data.bin saved";
        EXPECT_EQ(scCalls(), 0u) << "the service restarted";
        ASSERT_EQ(app.screen, SELECT_ROOM);
        EXPECT_EQ(app.wizardError, NONE);
        EXPECT_EQ(offered(app), (std::vector<std::string>{"Annex", "Harbour"}));
        EXPECT_EQ(app.roomDropdown->getLabel(), "Select a room");
        EXPECT_EQ(app.selectedRoom, -1);
        pick(app, 1);  // the other account's Harbour
        next(app);     // SAVE
        EXPECT_EQ(app.screen, DONE);
        EXPECT_EQ(scCalls(), 5u);
    });
    run.frames(1);
    run.once([&](ofApp& app) { shownAfterSave = app.roomLabel->getLabel(); });
    ASSERT_TRUE(run.run());
    SavedSettings expected = ownRecord();
    expected.clientID = kOtherClientId;
    expected.secret = kOtherSecret;
    expected.roomId = "harbour@other.test";
    expectSaved(expected);
    EXPECT_EQ(shownAfterSave, "Harbour");
}

INSTANTIATE_TEST_SUITE_P(
    Routes, WizardAccountChangeRoute,
    ::testing::Values(AccountChange{"account_step", Route::accountStep},
                      AccountChange{"account_step_retried", Route::accountStepRetried},
                      AccountChange{"room_steps_failed_list", Route::roomStepsFailedList},
                      AccountChange{"room_steps_refused_token", Route::roomStepsRefusedToken}),
    [](const ::testing::TestParamInfo<AccountChange>& info) { return info.param.what; });

TEST_F(WizardAccountChange, CancelOnTheRoomStepKeepsTheRecordInForce) {
    addOtherAccount(kOtherAccountRooms);
    std::string before;
    std::string shown;
    run.once([&](ofApp& app) {
        before = readSettingsBytes();
        fs::remove(record / "calls");
        changeAccount(app, Route::accountStep);
        ASSERT_EQ(app.screen, SELECT_ROOM);
        back(app);  // CANCEL
        EXPECT_EQ(app.screen, DONE);
        EXPECT_EQ(app.settings.clientID, kClientId);
    });
    run.frames(1);
    run.once([&](ofApp& app) {
        shown = app.roomLabel->getLabel();
        app.mousePressed(60, 180, 0);  // the room step asks for the own list again
        EXPECT_EQ(app.screen, SELECT_ROOM);
        EXPECT_EQ(offered(app), (std::vector<std::string>{"Attic", "Harbour"}));
        EXPECT_EQ(app.roomDropdown->getLabel(), "Harbour");
        EXPECT_EQ(app.selectedRoom, 1);
        back(app);
    });
    ASSERT_TRUE(run.run());
    EXPECT_EQ(shown, "Harbour");
    EXPECT_EQ(readSettingsBytes(), before);
    EXPECT_EQ(scCalls(), 0u);
}

TEST_F(WizardAccountChange, WithTheRoomInForceListedSavesAndInstallsAtOnce) {
    addOtherAccount({{{"name", "Annex"}, {"email", "annex@other.test"}},
                     {{"name", "Harbour"}, {"email", "harbour@rooms.pelorin.test"}}});
    run.once([&](ofApp& app) {
        fs::remove(record / "calls");
        changeAccount(app, Route::accountStep);
        EXPECT_EQ(app.screen, DONE);
        EXPECT_EQ(scCalls(), 5u);
    });
    ASSERT_TRUE(run.run());
    SavedSettings expected = ownRecord();
    expected.clientID = kOtherClientId;
    expected.secret = kOtherSecret;
    expectSaved(expected);
}

// The page that shows the room step's failure, opened from the status screen, whose buttons
// are neither drawn nor enabled: its RETRY and CANCEL take real clicks, also after a failed
// retry.
TEST_F(WizardAccountChange, ThePageOfTheRoomStepsFailureAnswersItsButtons) {
    struct Seen {
        WizardScreen screen;
        WizardError error;
        bool nextEnabled, backEnabled;
        std::string nextLabel, backLabel;
    };
    std::vector<Seen> seen;
    auto note = [&seen](ofApp& app) {
        seen.push_back({app.screen, app.wizardError, app.nextButton->getEnabled(),
                        app.backButton->getEnabled(), app.nextButton->getLabel(),
                        app.backButton->getLabel()});
    };
    const int retryX = kNextButtonPlace.x + kNextButtonPlace.width / 2;
    const int cancelX = kBackButtonPlace.x + kBackButtonPlace.width / 2;
    const int buttonY = kNextButtonPlace.y + kWidgetRowHeight / 2;
    run.parkPointer();
    run.once([&](ofApp& app) {
        ASSERT_EQ(app.screen, DONE);
        portal->queueBehaviour("devices", {{"status", 500}});
        portal->queueBehaviour("devices", {{"status", 500}});
        app.mousePressed(300, 285, 0);  // "Connect a different room"
    });
    run.frames(2);
    run.once(note);
    run.click(retryX, buttonY);  // fails again
    run.frames(3);
    run.once(note);
    run.click(retryX, buttonY);  // the portal answers
    run.frames(3);
    run.once(note);
    run.once(back);
    run.frames(2);  // the status screen drawn again
    run.once([this](ofApp& app) {
        ASSERT_EQ(app.screen, DONE);
        portal->queueBehaviour("devices", {{"status", 500}});
        app.mousePressed(60, 180, 0);  // menu "Room", from the status screen again
    });
    run.frames(2);
    run.click(cancelX, buttonY);
    run.frames(3);
    run.once(note);
    run.parkPointer();
    ASSERT_TRUE(run.run());
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "first failure" : "after a failed retry");
        EXPECT_EQ(seen[i].screen, CONNECT);
        EXPECT_EQ(seen[i].error, ROOMS_FAILED);
        EXPECT_TRUE(seen[i].nextEnabled);
        EXPECT_TRUE(seen[i].backEnabled);
        EXPECT_EQ(seen[i].nextLabel, "RETRY");
        EXPECT_EQ(seen[i].backLabel, "CANCEL");
    }
    EXPECT_EQ(seen[2].screen, SELECT_ROOM) << "RETRY took the click";
    EXPECT_EQ(seen[3].screen, DONE) << "CANCEL took the click";
}

// The room step's list or token fails; another client ID typed on the page that shows it is
// refused; the own one typed back and retried goes on to the room step and saves nothing.
struct RefusedChange {
    const char* what;
    const char* endpoint;
    int status;
    WizardError error;
    bool byReturn;
};

std::ostream& operator<<(std::ostream& out, const RefusedChange& c) {
    return out << c.what;
}

class WizardRefusedChange : public WizardAccountChange,
                            public ::testing::WithParamInterface<RefusedChange> {};

TEST_P(WizardRefusedChange, LeavesThePageStandingInForTheRoomStep) {
    const RefusedChange& c = GetParam();
    run.once([&](ofApp& app) {
        ASSERT_EQ(app.screen, DONE);
        const std::string before = readSettingsBytes();
        const ino_t file = dataBinInode();
        fs::remove(record / "calls");
        auto retry = [&] { c.byReturn ? key(app, 13) : next(app); };
        portal->queueBehaviour(c.endpoint, {{"status", c.status}});
        app.mousePressed(60, 180, 0);  // menu "Room"
        ASSERT_EQ(app.wizardError, c.error);
        typeCredentials(app, "refused-client-0123456789abcdefghijklmnopqrstuv", kSecret);
        retry();
        ASSERT_EQ(app.screen, CONNECT);
        ASSERT_EQ(app.wizardError, TOKEN_FAILED);
        typeCredentials(app, kClientId, kSecret);
        retry();  // the portal answers
        EXPECT_EQ(readSettingsBytes(), before);
        EXPECT_EQ(dataBinInode(), file) << "data.bin saved again";
        EXPECT_EQ(scCalls(), 0u) << "the service restarted";
        EXPECT_EQ(app.screen, SELECT_ROOM);
        EXPECT_EQ(app.roomDropdown->getLabel(), "Harbour");
        EXPECT_EQ(app.selectedRoom, 1);
    });
    ASSERT_TRUE(run.run());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WizardRefusedChange,
    ::testing::Values(RefusedChange{"rooms_failed", "devices", 500, ROOMS_FAILED, false},
                      RefusedChange{"token_refused_by_return", "token", 401, TOKEN_FAILED, true}),
    [](const ::testing::TestParamInfo<RefusedChange>& info) { return info.param.what; });

}  // namespace
